// A receiver of commands: the main frame routes each command id to the first target that claims it.
#pragma once

struct CCommandState {
    bool enabled = true;
    bool checked = false;
};

class CCommandTarget {
public:
    virtual ~CCommandTarget() = default;
    // True when this target handles the command; state then says whether it is enabled and checked.
    virtual bool OnUpdateCommand(int id, CCommandState& state) = 0;
    // Runs a command that this target claimed.
    virtual void OnCommand(int id) = 0;
};
