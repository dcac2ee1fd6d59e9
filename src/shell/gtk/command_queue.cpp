/*
 * Runs calls on two worker threads and returns their answers to the main thread. submit puts a Job
 * into a lane; that lane's worker dispatches it and posts a Delivery to the main loop. One mutex
 * guards both job lists and the stop flag.
 */
#include "shell/gtk/command_queue.hpp"

#include <glib.h>

namespace shell::gtk {
namespace {

struct Delivery {
  CommandQueue::Done done;
  app::Reply reply;
};

gboolean deliver(gpointer data) {
  auto* d = static_cast<Delivery*>(data);
  d->done(std::move(d->reply));
  return G_SOURCE_REMOVE;
}

void free_delivery(gpointer data) {
  delete static_cast<Delivery*>(data);
}

}  // namespace

CommandQueue::CommandQueue(app::Context ctx) : ctx_(std::move(ctx)) {
  helpers_.worker = std::thread([this] { serve(helpers_); });
  others_.worker = std::thread([this] { serve(others_); });
}

CommandQueue::~CommandQueue() {
  std::deque<Job> dropped_helpers, dropped_others;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped_helpers.swap(helpers_.jobs);
    dropped_others.swap(others_.jobs);
  }
  wake_.notify_all();
  helpers_.worker.join();
  others_.worker.join();
  // The dropped jobs go out of scope here, on the main thread: their callbacks hold WebKit
  // objects.
}

void CommandQueue::submit(std::string command, nlohmann::json args, Done done) {
  {
    std::lock_guard lock(mutex_);
    // Chosen before the next line moves `command` away.
    Lane& lane = app::waits_for_helper(command) ? helpers_ : others_;
    lane.jobs.push_back(Job{std::move(command), std::move(args), std::move(done)});
  }
  // Both workers wait on one condition, so notify_one could wake the wrong lane's worker and leave
  // the job waiting.
  wake_.notify_all();
}

void CommandQueue::serve(Lane& lane) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !lane.jobs.empty(); });
      // Stopping wins over jobs still queued.
      if (stopping_) return;
      job = std::move(lane.jobs.front());
      lane.jobs.pop_front();
    }
    // Runs without the lock, so submit never waits for a long command.
    auto reply = app::dispatch(ctx_, job.command, job.args);
    if (!reply) reply = app::Reply{false, ojson(app::not_found_text(job.command))};
    // The callback (and the WebKit objects it holds) is released on the main thread too.
    auto* d = new Delivery{std::move(job.done), std::move(*reply)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, d, free_delivery);
  }
}

}  // namespace shell::gtk
