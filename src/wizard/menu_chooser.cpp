#include "wizard/menu_chooser.h"

#include <commctrl.h>

#include "base/dialog.h"
#include "paths/special_folders.h"
#include "wizard/menu_folders.h"

namespace {

enum { MenuTree = 38, MenuApplyButton, CurrentUserOption, AllUsersOption };

struct MenuFolderWindow {
    const TextTable* texts = nullptr;
    Str userPrograms, commonPrograms;
    HWND tree = nullptr;
    // The tree's items in display order, with their handles in the control.
    Vec<MenuTreeItem> items;
    Str result;
};

struct MenuControl {
    uint8_t id;
    Text text;
    const char* className;
    DWORD style, exStyle;
    int16_t x, y, width, height;
};

// In creation order. The tree takes the unused text number 0, which is always empty.
const MenuControl kMenuControls[] = {
    {MenuApplyButton, Text::Buttons_Apply, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 85, 319, 80, 22},
    {MenuTree, Text(0), WC_TREEVIEWA, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | WS_TABSTOP, WS_EX_CLIENTEDGE,
     10, 10, 230, 280},
    {CurrentUserOption, Text::Requester_RQ3_User, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 10, 295, 115,
     15},
    {AllUsersOption, Text::Requester_RQ3_AllUsers, "BUTTON", BS_AUTORADIOBUTTON, 0, 125, 295, 115, 15},
};

void FillMenuTree(MenuFolderWindow& chooser, uint32_t scope) {
    Vec<Str> list;
    FillMenuFolderList(scope, chooser.userPrograms, chooser.commonPrograms, list);
    BuildMenuTree(list, chooser.items);
    SendMessageA(chooser.tree, TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT);
    for (MenuTreeItem& item : chooser.items) {
        TVINSERTSTRUCTA insert = {};
        insert.hParent = item.parent < 0 ? TVI_ROOT : (HTREEITEM)chooser.items[item.parent].handle;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = (char*)item.name.c_str();
        // An item fails only for want of memory; a tree that left it out would name other folders.
        item.handle = (void*)SendMessageA(chooser.tree, TVM_INSERTITEMA, 0, (LPARAM)&insert);
        if (!item.handle) OutOfMemory();
    }
}

int32_t SelectedPosition(const MenuFolderWindow& chooser) {
    void* selected = (void*)SendMessageA(chooser.tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    for (uint32_t position = 0; position < chooser.items.size(); ++position)
        if (chooser.items[position].handle == selected) return (int32_t)position;
    return -1;
}

bool OnMenuFolderCommand(ModalDialog& dialog, int controlId, int code) {
    if (controlId == kDialogClose) return true;
    if (code != BN_CLICKED) return false;
    MenuFolderWindow& chooser = *(MenuFolderWindow*)dialog.context;
    bool forUser = SendDlgItemMessageA(dialog.window, CurrentUserOption, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (controlId == CurrentUserOption || controlId == AllUsersOption) {
        bool forAll = SendDlgItemMessageA(dialog.window, AllUsersOption, BM_GETCHECK, 0, 0) == BST_CHECKED;
        uint32_t scope = forUser ? kMenuScopeCurrentUser : kMenuScopeNone;
        FillMenuTree(chooser, scope | (forAll ? kMenuScopeAllUsers : kMenuScopeNone));
        return false;
    }
    if (controlId != MenuApplyButton) return false;
    Str path = MenuTreePath(chooser.items, SelectedPosition(chooser));
    if (path.empty()) {
        MessageBoxA(dialog.window, GetText(*chooser.texts, Text::Requester_RQ1_Msg).c_str(),
                    (" " + GetText(*chooser.texts, Text::Requester_RQ1_Titel)).c_str(), MB_OK | MB_ICONERROR);
        return true;
    }
    chooser.result = path + "|" + (forUser ? chooser.userPrograms : chooser.commonPrograms);
    return true;
}

}  // namespace

Str ChooseStartMenuFolder(const TextTable& texts, HWND wizard, const Str& menuDirText) {
    MenuFolderWindow chooser;
    chooser.texts = &texts;
    chooser.userPrograms = GetSpecialFolder(kFolderPrograms);
    chooser.commonPrograms = GetSpecialFolder(kFolderCommonPrograms);
    ModalDialog dialog;
    dialog.owner = wizard;
    dialog.defaultId = MenuApplyButton;
    dialog.onCommand = OnMenuFolderCommand;
    dialog.context = &chooser;
    Str caption = " " + GetText(texts, Text::Requester_RQ3_Titel);
    HWND window = CreateDialogWindow(caption.c_str(), 250, 350, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, &dialog);
    // The window is owned by the wizard, which stays enabled: the helper gets no owner to disable,
    // and its loop drops the input meant for the wizard all the same.
    dialog.owner = nullptr;
    if (!window) return Str();
    RECT own, over;
    if (GetWindowRect(wizard, &over) && GetWindowRect(window, &own))
        SetWindowPos(window, nullptr, (over.left + over.right - own.right + own.left) / 2,
                     (over.top + over.bottom - own.bottom + own.top) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (const MenuControl& control : kMenuControls)
        AddControl(window, control.id, control.className, GetText(texts, control.text).c_str(), control.style,
                   control.exStyle, control.x, control.y, control.width, control.height);
    chooser.tree = GetDlgItem(window, MenuTree);
    if (!chooser.tree) {
        DestroyWindowAndFonts(window);
        return Str();
    }
    // Apply goes last in the tab order, so that the tree, now the first, takes the focus on opening.
    SetWindowPos(GetDlgItem(window, MenuApplyButton), HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendDlgItemMessageA(window, CurrentUserOption, BM_SETCHECK, BST_CHECKED, 0);
    FillMenuTree(chooser, kMenuScopeCurrentUser);
    // Posted, so that it comes after the tree has taken the focus, which selects its first item
    // when none is: a name that the tree does not hold leaves nothing selected.
    int32_t position = FindMenuTreePosition(chooser.items, menuDirText);
    PostMessageA(chooser.tree, TVM_SELECTITEM, TVGN_CARET, position < 0 ? 0 : (LPARAM)chooser.items[position].handle);
    // The end of the event queue closes the window without a choice; the wizard's loop sees it too.
    RunModalDialog(dialog);
    return chooser.result;
}
