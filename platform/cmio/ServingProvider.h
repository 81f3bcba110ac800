// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who serves a camera provider: the process that listens on the provider's
// socket in this user's runtime folder, as the socket's peer credentials name
// it. Only a process of this user counts.

#include <sys/types.h>

#include <string>

namespace velorin::cmio {

// The pid serving the provider `serviceName`, or 0 when nobody answers there.
pid_t servingProvider(const std::string& serviceName);

}  // namespace velorin::cmio
