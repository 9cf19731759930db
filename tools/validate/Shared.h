// The page a group's child process shares with the validator: the running
// step and whether the group finished.
#pragma once

namespace validate {

struct Shared {
    char step[240];
    int finished;  // the group printed its line
    int failed;
};
extern Shared* g_shared;

}  // namespace validate
