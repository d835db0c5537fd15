// The system firewall, for one rule of the program's own: an outbound block of a list of remote
// addresses.
//
// Error contract: the result is kSuccess or a Win32 error code; no function throws.
#pragma once

#include "platform/errors.h"

#include <string>

namespace platform {

/// Puts in place (block true) or removes (block false) the outbound block rule of this name
/// for the remote addresses (a comma-separated list of addresses or ranges). kSuccess only
/// when the firewall, asked again afterwards, holds the rule enabled with these addresses
/// (block) or no rule of this name (unblock): a call that the firewall accepted but did not
/// carry out is a failure. Windows: INetFwPolicy2 (Vista and later); a system without it, or
/// one that only pretends to have it (Wine), answers kErrorNotSupported. The host build has no
/// firewall API and answers kErrorNotSupported.
[[nodiscard]] Win32Error SetOutboundBlockRule(const std::string& ruleName,
                                              const std::string& remoteAddresses,
                                              bool block) noexcept;

} // namespace platform
