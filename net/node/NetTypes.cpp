/*
 * Turns search counts into a rating: 100 received, none sent gives x = 1, then 10/3.
 */
#include "net/node/NetTypes.h"

#include <cmath>

float ComputeRating(uint32_t findsReceived, uint32_t findsSent) {
    const float step = 0.01f;
    const float x = step * static_cast<float>(findsReceived) - step * static_cast<float>(findsSent);
    return 10.0f * x / (std::fabs(x) + 2.0f);
}
