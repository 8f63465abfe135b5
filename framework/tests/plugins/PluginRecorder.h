#pragma once

// Shared by the test plug-ins and the tests that load them: each plug-in writes what happens to
// its services ("CTestAlpha created", "CTestAlpha framework 0", ...) into the recorder that the
// test hands it through the plug-in's "SetTestRecorder" export.

#include <string>
#include <vector>

struct PluginRecorder {
    std::vector<std::wstring> lines;
};

using SETTESTRECORDER = void (*)(PluginRecorder*);

// What the binding plug-ins bind in their constructors.
constexpr int kTestPluginMessage = 0x8123;
constexpr int kTestPluginKey = 0xC1;
constexpr int kTestPluginAction = 7;
