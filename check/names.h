// DOS names as the file services resolve them, and in words why one does
// not lead anywhere.
#pragma once

#include <string>

#include "host_file.h"
#include "report.h"
#include "files/dos_names.h"
#include "core/text.h"

namespace talvik::check {

/// A DOS name resolved exactly as the tool resolves it, and what is there.
struct Place {
  Text dosName;  ///< as given, up to its first NUL byte
  ResolvedName::Status status = ResolvedName::Status::Ok;
  std::string path;  ///< the host path when status is Ok
  int error = 0;     ///< the host's errno when status is Failed
  HostEntry entry;   ///< what is at `path`
  bool reached() const { return status == ResolvedName::Status::Ok; }
};
Place placeOf(const Text& dosName);

/// Why a name that did not resolve does not: a drive without a folder,
/// a part of the way that is missing, a file or a loop of links, ".."
/// above a drive's root, or a folder that cannot be listed.
struct Unreached {
  enum class Cause { Drive, NotAFolder, LinkLoop, NoFolder, AboveRoot, Unlistable };
  Cause cause = Cause::NoFolder;
  char drive = 0;        ///< the drive, for Cause::Drive
  Text dosPart;          ///< the name up to the part that fails
  std::string hostPath;  ///< the file in the way, or the folder looked in
};
Unreached whyUnreached(const Text& dosName);

/// The reason in a few words, for a "problem:" line or a fix.
std::string unreachedText(const Unreached& why, const Report& report);

/// "label: DOS -> host, what is there, readable, writable", or for a name
/// that does not resolve "label: DOS, not reachable: why".
std::string placeLine(const std::string& label, const Place& place, const Report& report);

/// A refusal (an errno value) in a few words.
std::string refusalText(int error);

}  // namespace talvik::check
