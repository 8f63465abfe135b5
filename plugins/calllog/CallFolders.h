#pragma once

// The call log's folders in the shared box view: a top folder "Voicebox" and under it "Calls",
// "Calls w. note" and "Missed Calls". Each folder keeps copies of its calls read from the call
// store, newest first, and follows the store's changes through one observer. The top folder
// reads the store newest first for all of them: the first screen of each folder at once, the
// older calls a piece at a time while the user already works.

#include "plugins/calllog/CallItem.h"
#include "plugins/calllog/CallMessageStore.h"

#include "plugins/boxes/BaseItem.h"

#include "platform/gdi/ImageList.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CAddConDlg;
class CBoxDlg;
class CCallDisplay;
class CCallRootItemFolder;
class CMenu;

// What the call folders share: drawing, the call menu and its commands, opening and closing
// the call display, and the list of copies.
class CCallFolderBase : public CBaseItemFolder {
public:
    static constexpr int kRowHeight = 32;
    // Menu commands.
    static constexpr UINT kCallCommand = 101;
    static constexpr UINT kDeleteCommand = 102;
    static constexpr UINT kDeleteAllCommand = 103;
    static constexpr UINT kExportCommand = 108;
    static constexpr UINT kSendSmsCommand = 109;
    static constexpr UINT kAddContactCommand = 18033;
    static constexpr UINT kAddContactFormId = 152;
    // How often CloseDetailView asks the display to close.
    static constexpr int kCloseAttempts = 12;
    static constexpr int kNotePreviewLength = 50;

    CCallFolderBase();
    ~CCallFolderBase() override;

    CBaseItem* DrawItem(CDC* dc, int index, const CRect& rect) override;
    void OnTapAndHold(CWnd* list, const POINT& screenPoint) override;
    void OnClick(CWnd* list, const POINT& screenPoint) override;
    void OnDoubleClick(CWnd* list, const POINT& screenPoint) override;
    bool OnCommand(CWnd* wnd, UINT wParam, LPARAM lParam) override;
    CBaseItem* GetItem(int index) override;
    int GetItemCount() override;
    int GetItemHeight() override;
    bool IsMultiSelectable() override;
    bool CloseDetailView() override;
    bool IsInDetailView(CBaseItem* item) override;
    void OnOK() override;

    void SetStore(CCallMessageStore* store) { m_pStore = store; }
    void SetDisplay(CCallDisplay* display) { m_pDisplay = display; }
    // The box view the folder is shown in; by default the box service's.
    void SetBox(CBoxDlg* box) { m_pBox = box; }
    CBoxDlg* Box() const;
    CCallDisplay* GetDisplay() const { return m_pDisplay; }
    CCallItem* GetCall(int index) const;
    int FindCall(const CString& key) const;
    bool IsDetailOpen() const { return m_bDetailOpen; }
    CAddConDlg* GetAddContactForm() const { return m_pAddContact; }

    // The call menu, its entries enabled for `selected` calls.
    static void BuildMenu(CMenu& menu, int selected);
    // Time today, else the short date, as a row shows it.
    static CString RowTime(const CTime& time, const CTime& now);
    // Short date, a blank and the time without seconds.
    static CString DateAndTime(const CTime& time);
    // Reads every call not read yet: Delete all and Export act on every call of a folder.
    virtual void LoadEverything() {}

protected:
    friend class CCallRootItemFolder;

    // Inserts a copy in time order (newest first); the index it took.
    int InsertCopy(const CCallItem& call);
    // A copy of a call read after the others: below the last row when it is older than that
    // one (true), else in its place.
    bool AppendCopy(const CCallItem& call);
    // Every key with the time its row is sorted by, after the copies changed wholesale.
    void Reindex();
    // Drops the call with that key; whether there was one. Closes the detail view on it first.
    bool RemoveCall(const CString& key);
    // Puts `call` in place of the copy at `index`, keeping the time order; its new index.
    int ReplaceCopy(int index, const CCallItem& call);
    void SortCalls();
    void ClearCalls();
    // Closes an open detail view without storing it (the call is gone).
    void DropDetailView();
    void ShowDoneButton(bool show);
    // The keys of the selected calls (or of all calls); taken before anything is deleted, as
    // every deletion removes copies from the folders.
    std::vector<CString> SelectedKeys();
    std::vector<CString> AllKeys() const;
    virtual CString ExportAll();

    // Newest first; each new call goes to the front and each older one read to the back.
    std::deque<std::unique_ptr<CCallItem>> m_items;
    // Each row's key with its time, so a row is found by key without a walk of the folder.
    std::unordered_map<std::wstring, CTime> m_times;
    CImageList m_rowIcons;
    CCallMessageStore* m_pStore = nullptr;
    CCallDisplay* m_pDisplay = nullptr;
    CBoxDlg* m_pBox = nullptr;
    bool m_bDetailOpen = false;
    bool m_bClosing = false;
    CAddConDlg* m_pAddContact = nullptr;

private:
    void OpenSelected();
    void AddToContacts();
    void FinishAddContact();
    void DestroyAddContact();
};

class CCallItemFolder : public CCallFolderBase {
public:
    CCallItemFolder(WORD mask, const wchar_t* fileName, const wchar_t* savedText,
                    const wchar_t* failedText, UINT image, UINT mask_image, bool shownInTop);

    bool GetBoxImage(CBitmap& image, CBitmap& mask) override;
    void Refresh() override;

    // Writes `text` to the folder's file in "\My Documents"; the message to show.
    virtual CString Export(const CString& text);
    // Follows one record's change: takes it in, replaces its copy or drops it by its flags.
    virtual void UpdateItem(const CCallItem& call);

    // The text of every call of the folder, in folder order.
    CString ExportText() const;
    CString ExportFolder() {
        LoadEverything();
        return Export(ExportText());
    }
    void LoadEverything() override;
    void SetRoot(CCallRootItemFolder* root) { m_pRoot = root; }
    bool Holds(WORD flags) const { return (flags & m_nFolderId) != 0; }
    bool ShownInTop() const { return m_bShownInTop; }
    void SetShownInTop(bool shown) { m_bShownInTop = shown; }
    void Insert(const CCallItem& call);
    void Remove(const CString& key);
    const std::deque<std::unique_ptr<CCallItem>>& Calls() const { return m_items; }

protected:
    CString ExportAll() override;

private:
    CString m_strFileName;
    CString m_strSaved;
    CString m_strFailed;
    UINT m_nImage;
    UINT m_nMask;
    bool m_bShownInTop;
    CCallRootItemFolder* m_pRoot = nullptr;
};

class CCallsFolder : public CCallItemFolder {
public:
    CCallsFolder();
};

class CCallsNoteFolder : public CCallItemFolder {
public:
    CCallsNoteFolder();
};

class CMissedCallsFolder : public CCallItemFolder {
public:
    CMissedCallsFolder();
};

// Forwards the store's changes to the top folder.
class CCallStoreObserver : public CCallMessageStoreObserver {
public:
    explicit CCallStoreObserver(CCallRootItemFolder* root) : m_pRoot(root) {}
    void Deleted(const CString& key, WORD oldFlags) override;
    void Updated(const CString& key) override;
    void Inserted(const CString& key) override;

private:
    CCallRootItemFolder* m_pRoot;
};

class CCallRootItemFolder : public CCallFolderBase {
public:
    // Rows of each folder read before the first screen is shown, from at most so many records
    // (a folder whose calls are rare waits for the later pieces).
    static constexpr std::size_t kFirstRows = 16;
    static constexpr std::size_t kFirstRecords = 512;
    static constexpr std::size_t kFirstPiece = 32;
    // Records read at each later step, and the time between steps.
    static constexpr std::size_t kPieceRecords = 256;
    static constexpr UINT kPieceIntervalMs = 10;

    CCallRootItemFolder();
    ~CCallRootItemFolder() override;

    // The first screen of every folder; the older calls follow a piece at a time on the
    // thread's message loop.
    void Refresh() override;
    // Reads the next `records` calls into every folder; false once every call is read.
    bool LoadMore(std::size_t records);
    void LoadEverything() override;
    bool IsLoaded() const { return m_bLoaded; }
    void AddSubItemFolder(CBaseItemFolder* folder) override;

    // Registers the folder's observer with the store.
    void Connect(CCallMessageStore* store);
    void OnInserted(const CString& key);
    void OnUpdated(const CString& key);
    void OnDeleted(const CString& key, WORD flags);
    CCallItemFolder* SubFolder(int index) const;

protected:
    CString ExportAll() override;

private:
    // The folders that took rows in a piece: true when one went between earlier rows.
    using Grown = std::map<CCallFolderBase*, bool>;

    bool AnyShownInTop(WORD flags) const;
    bool FirstScreenFilled() const;
    bool ReadPiece(std::size_t records, Grown& grown);
    void Take(const CCallItem& call, Grown& grown);
    void TellBox(const Grown& grown);
    // A call below those read so far: the walk reads it as the store then holds it, so its
    // notices are left to the walk.
    bool Unread(const CString& key) const;
    void StartLoading();
    void StopLoading();
    static void LoadStep(HWND, UINT, UINT_PTR timer, DWORD);

    CCallStoreObserver m_observer;
    CString m_strOldestRead;
    bool m_bLoaded = true;
    UINT_PTR m_nLoadTimer = 0;
};
