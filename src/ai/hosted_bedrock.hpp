// The hosted AI service's per-account status. The status client itself
// comes with the AI back ends; until then no status is ever cached, and
// forgetting it (at sign-out) has nothing to do.
#pragma once

namespace lodra::ai::hosted_bedrock {

// Forgets the cached hosted AI status of the signed-in account.
void clear_status_cache();

} // namespace lodra::ai::hosted_bedrock
