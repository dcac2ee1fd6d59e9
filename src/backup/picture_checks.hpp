#pragma once
// The pictures of a decoded backup pass the checks of a picture added from the page (size,
// format, header dimensions) before the backup is shown or restored; thumbnails pass them too.
#include "backup/contents.hpp"
#include "util/result.hpp"

namespace backup::picture_checks {

// The first picture that fails, in Chinese: which record and which picture, and why.
Status<> check_all(const Contents& contents);

}  // namespace backup::picture_checks
