#pragma once
// The background check for a newer build.
namespace mv {

// True once: the check has finished, found a newer build and its notice was not shown yet.
bool take_update_notice();

}  // namespace mv
