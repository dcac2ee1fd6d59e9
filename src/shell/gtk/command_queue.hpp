#pragma once
// Serves bridge calls on worker threads, so that the long commands (key derivation, text
// recognition, picture decoding, the account service) never freeze the window. Two lanes, each
// one call at a time in arrival order: the commands that wait for a helper program
// (app::waits_for_helper) on one, everything else on the other, so that a picture being
// decoded up to its time limit holds up no other command. Replies are handed back on the GTK
// main thread; the workers never touch GTK or WebKit.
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
  // Waits for the calls in progress, drops those not started.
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
  struct Lane {
    std::deque<Job> jobs;
    std::thread worker;
  };
  void serve(Lane& lane);

  app::Context ctx_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  Lane helpers_;  // commands that wait for a helper program
  Lane others_;
};

}  // namespace shell::gtk
