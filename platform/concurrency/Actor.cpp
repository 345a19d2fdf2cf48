/*
 * Actors default to a new pool strand or take a given serial executor; isolation means the calling
 * thread is running that executor's work.
 */
#include "platform/concurrency/Actor.h"

#include <cassert>

namespace platform {

Actor::Actor() : executor_(makeSerialExecutor()) {}

Actor::Actor(Executor serialExecutor) : executor_(std::move(serialExecutor)) {}

bool Actor::isIsolated() const { return isRunningOn(executor_); }

void Actor::assertIsolated() const { assert(isIsolated() && "expected to run on the actor"); }

}  // namespace platform
