#include "outcome.h"

#include "core/errors.h"

namespace talvik::check {

std::string stopsWith(std::uint8_t errorNumber, const std::string& when) {
  return "talvik would stop with \"" + std::string(err::message(errorNumber)) + "\" " + when;
}

// The tool's own sorting of the host's refusals, so the two never differ.
std::uint8_t openingRefused(int error) { return err::openRefusal(error, false); }

std::uint8_t creationRefused(int error) { return error == 0 ? 0 : err::createRefusal(error); }

std::uint8_t readFailed(int error) { return err::transferFailure(error); }

}  // namespace talvik::check
