#include "platform/runtime/blocking_pool.hpp"

#include <thread>

namespace platform::runtime {

namespace {

// Decodes one UTF-8 sequence at `s[i]`; returns the code point and advances
// `i`, or returns -1 (and advances by one byte) for an invalid sequence.
long decode_utf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  long cp;
  long min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  if (i + len > s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += len;
  return cp;
}

}  // namespace

std::string debug_quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const long cp = decode_utf8(text, i);
    switch (cp) {
      case -1: out += "\xEF\xBF\xBD"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += "\\u{";
      if (cp >= 0x10) out.push_back(kHex[cp >> 4]);
      out.push_back(kHex[cp & 0xF]);
      out.push_back('}');
      continue;
    }
    out.append(text.substr(start, i - start));
  }
  out.push_back('"');
  return out;
}

std::string panic_message(std::uint64_t id, const std::string* text) {
  std::string out = "task " + std::to_string(id) + " panicked";
  if (text != nullptr) {
    out += " with message ";
    out += debug_quote(*text);
  }
  return out;
}

std::string describe_current_exception(std::uint64_t id) {
  try {
    throw;
  } catch (const std::exception& e) {
    const std::string text = e.what();
    return panic_message(id, &text);
  } catch (const std::string& s) {
    return panic_message(id, &s);
  } catch (const char* s) {
    if (s == nullptr) return panic_message(id, nullptr);
    const std::string text = s;
    return panic_message(id, &text);
  } catch (...) {
    return panic_message(id, nullptr);
  }
}

struct BlockingPool::Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable exited;  // signalled when a thread ends
  std::deque<std::unique_ptr<Job>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t max_threads;
  std::chrono::milliseconds keep_alive;
  bool shutdown = false;
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>()) {
  shared_->max_threads = max_threads == 0 ? 1 : max_threads;
  shared_->keep_alive = keep_alive;
}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(shared_->mu);
  shared_->shutdown = true;
  shared_->cv.notify_all();
  shared_->exited.wait(lock, [&] { return shared_->threads == 0; });
}

BlockingPool& BlockingPool::global() {
  // Never destroyed: tasks may still be running while the process exits.
  static BlockingPool* pool = new BlockingPool(512);
  return *pool;
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(shared_->mu);
  return shared_->threads;
}

void BlockingPool::submit(std::unique_ptr<Job> job) {
  auto shared = shared_;
  bool spawn = false;
  {
    std::lock_guard lock(shared->mu);
    shared->queue.push_back(std::move(job));
    if (shared->idle < shared->queue.size() && shared->threads < shared->max_threads) {
      ++shared->threads;
      spawn = true;
    }
  }
  if (!spawn) {
    shared->cv.notify_one();
    return;
  }
  // Threads own a reference to the shared state, so the pool object may go
  // away while they finish their work.
  std::thread([shared]() mutable {
    Shared& s = *shared;
    std::unique_lock lock(s.mu);
    for (;;) {
      if (!s.queue.empty()) {
        auto job = std::move(s.queue.front());
        s.queue.pop_front();
        lock.unlock();
        job->run();
        job.reset();
        lock.lock();
        continue;
      }
      if (s.shutdown) break;
      ++s.idle;
      const bool woken = s.cv.wait_for(lock, s.keep_alive,
                                       [&] { return !s.queue.empty() || s.shutdown; });
      --s.idle;
      if (!woken) break;
    }
    --s.threads;
    s.exited.notify_all();
  }).detach();
}

}  // namespace platform::runtime
