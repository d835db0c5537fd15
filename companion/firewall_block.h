// "-w": the firewall block of tracking servers. The option "block_spy_ips" (data.ini) says
// whether the block is wanted; the addresses come from a list shipped beside the program. The
// outcome is recorded in variables.ini for the page, and the page calls it a block only when
// the firewall confirmed the rule.
#pragma once

#include "companion/main_page.h"

#include <string>
#include <string_view>
#include <vector>

namespace lmx::companion {

/// The address list beside the program.
inline constexpr std::string_view kBlockListFile = "bandprobe-block.txt";
/// The name of our one firewall rule.
inline constexpr std::string_view kFirewallRuleName = "Lumavex: block tracking servers";

/// The addresses of a list: one IPv4 or IPv6 address or network (address "/" prefix length)
/// per line; blank lines and lines starting with "#" are comments. Lines that are none of
/// these are skipped and counted in `rejected`.
std::vector<std::string> ParseBlockList(std::string_view text, size_t& rejected);

/// Applies "block_spy_ips" now and records the outcome.
FirewallOutcome ApplyFirewallBlock() noexcept;

} // namespace lmx::companion
