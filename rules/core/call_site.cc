#include "core/call_site.h"

#include <cstring>

// Where the program was loaded, as the linker names it.
#ifdef _WIN32
extern "C" char __ImageBase;
#define TALVIK_LOAD_ADDRESS __ImageBase
#else
extern "C" char __executable_start;
#define TALVIK_LOAD_ADDRESS __executable_start
#endif

namespace talvik {
namespace {

// Hashed only when a report needs it: the scan makes two logic calls per record.
Here g_callSite;
int g_depth = 0;

std::uint32_t fnv1a(std::uint32_t hash, const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::uint16_t callSiteOffset(const Here& where) {
  // Only the file's own name: the same sources built elsewhere give the same
  // offsets.
  const char* file = where.file_name();
  const char* slash = std::strrchr(file, '/');
  if (slash != nullptr) file = slash + 1;
  std::uint32_t hash = fnv1a(2166136261u, file, std::strlen(file));
  const std::uint32_t position[2] = {where.line(), where.column()};
  hash = fnv1a(hash, reinterpret_cast<const char*>(position), sizeof position);
  const auto folded = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
  return folded == 0 ? 1 : folded;
}

std::uint16_t codeSegment() {
  const auto base = reinterpret_cast<std::uintptr_t>(&TALVIK_LOAD_ADDRESS);
#ifdef _WIN32
  // Images load on 64 KiB boundaries, mostly at 140000000h without ASLR.
  return static_cast<std::uint16_t>(base >> 16);
#else
  // Page number of the load address: changes from run to run under ASLR.
  return static_cast<std::uint16_t>(base >> 12);
#endif
}

LogicCall::LogicCall(const Here& where) {
  if (g_depth == 0) g_callSite = where;
  ++g_depth;
}

LogicCall::~LogicCall() { --g_depth; }

std::uint16_t currentCallSite() { return g_depth > 0 ? callSiteOffset(g_callSite) : 0; }

}  // namespace talvik
