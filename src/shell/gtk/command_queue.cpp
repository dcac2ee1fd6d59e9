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

CommandQueue::CommandQueue(app::Context ctx) : ctx_(std::move(ctx)), worker_([this] { serve(); }) {}

CommandQueue::~CommandQueue() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  worker_.join();
  // `dropped` goes out of scope here, on the main thread: its callbacks hold WebKit objects.
}

void CommandQueue::submit(std::string command, nlohmann::json args, Done done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(command), std::move(args), std::move(done)});
  }
  wake_.notify_one();
}

void CommandQueue::serve() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    auto reply = app::dispatch(ctx_, job.command, job.args);
    if (!reply) reply = app::Reply{false, ojson(app::not_found_text(job.command))};
    // The callback (and the WebKit objects it holds) is released on the main thread too.
    auto* d = new Delivery{std::move(job.done), std::move(*reply)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, d, free_delivery);
  }
}

}  // namespace shell::gtk
