// Where a Bedrock client without stored keys finds AWS credentials: the usual
// default chain, reduced to the sources that need no process and no network.
//   1. The environment: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (both
//      set and not empty), with AWS_SESSION_TOKEN when set.
//   2. The shared credentials file (AWS_SHARED_CREDENTIALS_FILE, else
//      ~/.aws/credentials), section [<profile>].
//   3. The shared config file (AWS_CONFIG_FILE, else ~/.aws/config),
//      section [default] or [profile <profile>].
// The profile is AWS_PROFILE, else "default". A `credential_process` entry is
// never run: a line in a file would otherwise start any program. SSO, web
// identity and the instance metadata service are not consulted either.
//
// The chain is resolved for every request, so keys put in place (or
// rotated) after start-up are used without a restart.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/sigv4.hpp"

namespace lodra::ai::aws {

// Reads one environment variable; nothing when it is unset or not valid
// UTF-8 (such a value is treated as absent).
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
Environment process_environment();

std::optional<sigv4::Credentials> resolve_default_credentials(Environment const& environment);

} // namespace lodra::ai::aws
