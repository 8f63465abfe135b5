#pragma once

// The box view's folders as a user changes them: the selector at the view's top drops down the
// tree of folders, and a tap on a folder's row shows that folder. The selector lies under the
// data monitor's strip: a journey hides that first (Suite::HideMonitorStrip).

#include "tools/testkit/Journey.h"
#include "tools/testkit/Suite.h"

#include <optional>
#include <string>

namespace testkit {

// The selector and the tree it drops down share one control id.
constexpr int kBoxFolderSelector = 1300;
constexpr const wchar_t* kBoxFolderTree = L"SysTreeView32";

// With the box view shown, the folder named `folder` chosen from the selector's tree (the
// selector itself may show the same name: the row is the one inside the tree).
inline bool ChooseBoxFolder(ProgramScreen& screen, const std::wstring& folder) {
    if (!screen.TapControl(kBoxFolderSelector))
        return false;
    std::optional<RECT> row;
    const bool listed = screen.WaitUntil([&] {
        const std::optional<RECT> tree = screen.FindControl(kBoxFolderSelector, kBoxFolderTree);
        return tree && (row = TextInside(screen, *tree, folder)).has_value();
    });
    return listed && screen.Tap((row->left + row->right) / 2, (row->top + row->bottom) / 2) &&
           screen.WaitUntil(
               [&] { return !screen.FindControl(kBoxFolderSelector, kBoxFolderTree); });
}

} // namespace testkit
