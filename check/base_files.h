// The message base's files beside MSGHDR.BBS, found in the base directory
// as the board's programs find them, and read a record at a time. Each is
// optional: one that is missing or cannot be read is said once.
#pragma once

#include <memory>
#include <string>

#include "layout.h"
#include "record_reader.h"
#include "host_file.h"
#include "report.h"
#include "core/text.h"

namespace talvik::check {

/// One file of the base, open for reading when it is there and readable.
class BaseFile {
 public:
  /// Looks for `name` (as "MSGIDX.BBS") in `baseDirectory` (a DOS name
  /// that ends in a separator) and shows its line.
  BaseFile(const Text& baseDirectory, const std::string& name, Report& report);

  const std::string& name() const { return name_; }
  /// Null when it is not there or cannot be read.
  const ReadOnlyFile* file() const { return file_.get(); }

 private:
  std::string name_;
  std::unique_ptr<ReadOnlyFile> file_;
};

/// The file as a source of records for the base's reader.
base::RecordSource recordSource(const ReadOnlyFile& file);

using base_layout::wordAt;

}  // namespace talvik::check
