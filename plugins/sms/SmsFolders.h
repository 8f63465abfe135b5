#pragma once
// The SMS folders in the box view: the root "SMSbox" with Sent SMS, Received SMS, Outbox,
// Not Sent and the user's own folders. Folders, their items and the box change only on the
// user-interface thread; the outbox thread reaches the Outbox through GetItemToSend and
// ItemDone, which work on the store and the item in hand under the folder's lock.

#include "plugins/sms/SmsItem.h"

#include "plugins/boxes/BaseItem.h"

#include "platform/gdi/ImageList.h"

#include <memory>
#include <mutex>
#include <vector>

class CAddConDlg;
class CDisplay;
class CListCtrl;
class CSmsDlg;
class CSmsMessageStore;

class CSmsSubItemFolder : public CBaseItemFolder {
public:
    CSmsSubItemFolder();
    ~CSmsSubItemFolder() override;

    CBaseItem* DrawItem(CDC* dc, int index, const CRect& rect) override;
    void OnTapAndHold(CWnd* list, const POINT& screenPoint) override;
    void OnClick(CWnd* list, const POINT& screenPoint) override;
    void OnDoubleClick(CWnd* list, const POINT& screenPoint) override;
    bool OnCommand(CWnd* wnd, UINT wParam, LPARAM lParam) override;
    CBaseItem* GetItem(int index) override;
    int GetItemCount() override;
    int GetItemHeight() override { return 32; }
    bool IsMultiSelectable() override { return true; }
    bool CloseDetailView() override;
    bool IsInDetailView(CBaseItem* item) override;
    bool GetBoxImage(CBitmap& image, CBitmap& mask) override;
    void OnOK() override;
    void Refresh() override;

    virtual void Init(WORD folderId, const CString& name, CDisplay* detail, UINT closedBitmap,
                      UINT openBitmap, CListCtrl* chooser);
    virtual void AddItem(CSmsItem* item);
    virtual void ReplaceItem(CSmsItem* item);
    virtual void RemoveItem(const CString& id);
    virtual void DeleteAllItems();
    // The received and outbox folders count their unread messages and their messages; the
    // others keep no counts.
    virtual void UpdateCounts() {}
    virtual CString Export();

    int GetUnreadCount() const { return m_nUnreadCount; }
    int GetCountedItems() const { return m_nCountedItems; }

    void SetView(CSmsDlg* view) { m_pView = view; }
    // Replaces the items with those given (in the order they were stored, oldest first, or
    // newest first with `newestFirst`), as a reload does; the folder lists them newest first.
    void SetItems(std::vector<std::unique_ptr<CSmsItem>> items, bool newestFirst = false);
    CSmsItem* FindItem(const CString& id);
    // Reads the rest of an item listed by its row's place only (CSmsItem::m_bStub).
    void Load(CSmsItem& item);
    // One row: name or number, date or time, the start of the text, the kind's icon.
    void DrawRow(CDC* dc, CSmsItem& item, const CRect& rect);
    const std::vector<std::unique_ptr<CSmsItem>>& Items() const { return m_items; }
    bool m_bListedInRoot = true;

    // The menu entries and commands (the ids are the command ids).
    enum Command : UINT {
        kCall = 101,
        kDelete = 102,
        kDeleteAll = 103,
        kEdit = 105,
        kSync = 106,
        kStopSync = 107,
        kExport = 108,
        kSend = 108,
        kSendSms = 109,
        kMove = 110,
        kForward = 111,
        kAddContact = 18033,
    };

    // Commands as the menus run them, on the selected items.
    virtual bool RunCommand(UINT command, std::vector<CSmsItem*> selected);

protected:
    CSmsMessageStore* Store() const;
    std::vector<CSmsItem*> Selected();
    // Delete (102) of a received (hidden until the phone copy is gone) or sent message.
    void DeleteOne(CSmsItem& item);
    enum class ComposeAs { kReply, kForward, kEdit };
    bool Compose(CSmsItem& item, ComposeAs as);
    void DestroyAddContact();
    void ShowDetail(CSmsItem* item);
    void FinishMove();

    CSmsDlg* m_pView = nullptr;
    std::vector<std::unique_ptr<CSmsItem>> m_items; // newest first
    CImageList m_images;
    UINT m_nClosedBitmap = 0;
    UINT m_nOpenBitmap = 0;
    CDisplay* m_pDetail = nullptr;
    CListCtrl* m_pChooser = nullptr;
    bool m_bDetailShown = false;
    bool m_bMovePending = false;
    bool m_bBusy = false;
    CAddConDlg* m_pAddContact = nullptr; // a view: it deletes itself with its window
    std::vector<CString> m_moving;       // ids chosen for Move
    int m_nUnreadCount = 0;
    int m_nCountedItems = 0;

    // Counts the folder's messages and its unread ones, then tells CountsChanged.
    void CountItems();
    // Where the counts go; nothing shows them yet.
    virtual void CountsChanged(int unread, int items) {
        (void)unread;
        (void)items;
    }
};

class CSmsSentItemFolder : public CSmsSubItemFolder {};
class CSmsReceivedItemFolder : public CSmsSubItemFolder {
public:
    void UpdateCounts() override { CountItems(); }
};

class COutSmsItemFolder : public CSmsSubItemFolder {
public:
    void OnTapAndHold(CWnd* list, const POINT& screenPoint) override;
    bool RunCommand(UINT command, std::vector<CSmsItem*> selected) override;
    void AddItem(CSmsItem* item) override;
    void RemoveItem(const CString& id) override;
    void UpdateCounts() override { CountItems(); }
    void SetItems(std::vector<std::unique_ptr<CSmsItem>> items, bool newestFirst = false);

    // Outbox thread: the next item to send (a new copy the caller owns), or null. An item
    // that lacks a part goes to Not Sent and the next one is taken.
    CSmsItem* GetItemToSend();
    // Outbox thread: the item in hand was sent (deleted) or moved to Not Sent.
    void ItemDone();
    bool IsInHand(const CString& id);
    bool HasItems();

protected:
    void UpdateIcon();
    std::mutex m_handLock; // the item in hand and the busy flag
    CString m_inHand;
    bool m_bWasEmpty = true;
};

class CSmsNotSentItemFolder : public COutSmsItemFolder {
public:
    void UpdateCounts() override {}
    void OnTapAndHold(CWnd* list, const POINT& screenPoint) override;
    bool RunCommand(UINT command, std::vector<CSmsItem*> selected) override;
};

class CSmsRootItemFolder : public CBaseItemFolder {
public:
    CSmsRootItemFolder();
    CBaseItem* DrawItem(CDC* dc, int index, const CRect& rect) override;
    void OnTapAndHold(CWnd* list, const POINT& screenPoint) override;
    void OnClick(CWnd* list, const POINT& screenPoint) override;
    bool OnCommand(CWnd* wnd, UINT wParam, LPARAM lParam) override;
    CBaseItem* GetItem(int index) override;
    int GetItemCount() override;
    int GetItemHeight() override { return 32; }
    bool CloseDetailView() override;
    bool IsInDetailView(CBaseItem* item) override;
    void AppendMenuW(CMenu* menu) override;
    void OnOK() override;
    void Refresh() override;

    void SetView(CSmsDlg* view) { m_pView = view; }
    // The merged, newest-first list of the folders listed in the root.
    void Merge();
    // One item of a folder listed in the root came or went.
    void Merged(CSmsItem* item);
    void Unmerged(CSmsItem* item);
    CSmsSubItemFolder* FolderOf(CSmsItem* item);
    CSmsSubItemFolder m_rows; // draws the merged rows like a folder

private:
    CSmsDlg* m_pView = nullptr;
    std::vector<CSmsItem*> m_merged;
};
