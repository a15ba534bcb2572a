#pragma once

enum WaveDeviceState : int {
    Failed = 0,
    Stopped = 1,
    Running = 2,
    Openning = 3,
    Stopping = 4,
};

// "Failed", "Stopped", "Running", "Openning", "Stopping"; "None" for any other code.
const char* StateText(int state);
