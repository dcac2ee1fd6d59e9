#pragma once
// Serves bridge calls one at a time, in arrival order, on one worker thread, so that the long
// commands (key derivation, text recognition, the account service) never freeze the window.
// Replies are handed back on the GTK main thread; the worker never touches GTK or WebKit.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/context.hpp"
#include "app/dispatch.hpp"

namespace shell::gtk {

class CommandQueue {
 public:
  // Called on the main thread with the call's answer: the JSON result, or the rejection text
  // as a JSON string (a name outside the table gets the dispatcher's not-found text).
  using Done = std::function<void(app::Reply)>;

  explicit CommandQueue(app::Context ctx);
  // Waits for the call in progress, drops those not started.
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Main thread only.
  void submit(std::string command, nlohmann::json args, Done done);

 private:
  struct Job {
    std::string command;
    nlohmann::json args;
    Done done;
  };
  void serve();

  app::Context ctx_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace shell::gtk
