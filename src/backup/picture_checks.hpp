#pragma once
// The pictures of a decoded backup pass the checks of a picture added from the page (size,
// format, header dimensions) before the backup is shown or restored; thumbnails and scans pass
// them too, and the corners, turn and side a picture carries must be ones the commands that
// set them accept.
#include "backup/contents.hpp"
#include "util/result.hpp"

namespace backup::picture_checks {

// The first picture that fails, in Chinese: which record and which picture, and why.
Status<> check_all(const Contents& contents);

}  // namespace backup::picture_checks
