#include "ai/hosted_bedrock.hpp"

namespace lodra::ai::hosted_bedrock {

void clear_status_cache() {}

} // namespace lodra::ai::hosted_bedrock
