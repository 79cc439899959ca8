#include "services/run/noted_lines.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace talvik {
namespace {

constexpr std::string_view kLost =
    "talvik: not everything that went wrong could be kept for want of memory; look at the "
    "base with talvik-check\n";

// The lines in blocks that are filled in turn and never moved or freed, so
// that a signal handler can read them at any moment: a block's `used` grows
// only once the bytes before it are in place, and a block is linked in only
// once it holds its first line.
struct Block {
  static constexpr std::size_t kBytes = 16 * 1024 - 2 * sizeof(void*);
  std::atomic<Block*> next{nullptr};
  std::atomic<std::size_t> used{0};
  char bytes[kBytes];
};
static_assert(std::atomic<Block*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

Block g_first;
Block* g_last = &g_first;  // the keeper's own
std::atomic<bool> g_lost{false};
std::atomic<bool> g_lostWritten{false};
// The first byte not yet written. A writer moves it while no signal can
// come in between, so a handler finds it as it stands.
std::atomic<const Block*> g_writeBlock{&g_first};
std::atomic<std::size_t> g_writeAt{0};

}  // namespace

void keepNotedLine(std::string_view line) {
  const std::size_t length = std::min(line.size(), Block::kBytes - 1);
  Block* block = g_last;
  std::size_t used = block->used.load(std::memory_order_relaxed);
  if (used + length + 1 > Block::kBytes) {
    Block* fresh = new (std::nothrow) Block;
    if (fresh == nullptr) {
      g_lost.store(true);
      return;
    }
    std::memcpy(fresh->bytes, line.data(), length);
    fresh->bytes[length] = '\n';
    fresh->used.store(length + 1, std::memory_order_release);
    block->next.store(fresh, std::memory_order_release);
    g_last = fresh;
    return;
  }
  std::memcpy(block->bytes + used, line.data(), length);
  block->bytes[used + length] = '\n';
  block->used.store(used + length + 1, std::memory_order_release);
}

Unwritten unwrittenLines(std::size_t most) noexcept {
  const Block* block = g_writeBlock.load();
  std::size_t at = g_writeAt.load();
  for (;;) {
    const std::size_t used = block->used.load(std::memory_order_acquire);
    if (at < used) {
      std::string_view rest(block->bytes + at, used - at);
      if (rest.size() > most) {
        // Whole lines, so that no other writer can come between a line's parts.
        const std::size_t end = rest.substr(0, most).rfind('\n');
        rest = rest.substr(0, end != std::string_view::npos ? end + 1 : rest.find('\n') + 1);
      }
      return {block, at, rest};
    }
    const Block* next = block->next.load(std::memory_order_acquire);
    if (next == nullptr) return {};
    block = next;
    at = 0;
  }
}

void markWritten(const Unwritten& from, std::size_t count) noexcept {
  g_writeAt.store(from.at + count);
  g_writeBlock.store(static_cast<const Block*>(from.block));
  // Both as one for a handler: it only runs where neither store is half done.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::string_view lostLine() noexcept {
  return g_lost.load() && !g_lostWritten.load() ? kLost : std::string_view();
}

void markLostLineWritten() noexcept { g_lostWritten.store(true); }

}  // namespace talvik
