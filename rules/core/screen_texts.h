// The texts of talvik's own screens that talvik-check quotes when it says
// what talvik would show: one spelling for both.
#pragma once

#include <string>
#include <string_view>

namespace talvik::screen {

inline constexpr std::string_view kRaNotSet =
    " REMOTEACCESS enviroment not set up in Autoexec.BAT file";
inline constexpr std::string_view kConfigMissing = " CONFIG.RA file missing.";
inline constexpr std::string_view kFinished = " Finished";
inline constexpr std::string_view kNoneUndeleted = " No messages undeleted";

/// A screen's text in double quotes, as a report quotes it.
inline std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace talvik::screen
