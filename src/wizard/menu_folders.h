// The folders of the start menu as the folder chooser lists them: relative paths below a Programs
// folder ("Games\Chess"), sorted, and the tree that shows them, held here as plain data so that
// placing, finding and naming its items work alike wherever the tree is drawn.
#pragma once
#include <stdint.h>

#include "base/str.h"
#include "base/vec.h"

// Which Programs folders the list is made of.
enum MenuScope : uint32_t {
    kMenuScopeNone = 0,
    kMenuScopeCurrentUser = 1,
    kMenuScopeAllUsers = 2,
};

// Appends, deepest first, every folder below `folder` (hidden and system folders too) as its path
// relative to `base`, unless exactly that text is listed already. False when `folder` itself cannot
// be listed; its subfolders that cannot be listed are passed over.
bool ScanMenuFolder(const Str& folder, const Str& base, Vec<Str>& list);
// The folders of the scope, sorted; a Programs folder that cannot be listed adds nothing. The
// Programs folders end with a backslash.
void FillMenuFolderList(uint32_t scope, const Str& userPrograms, const Str& commonPrograms, Vec<Str>& list);
// Ascending without regard to ASCII letter case, a path before the longer ones it begins.
void SortMenuFolders(Vec<Str>& list);

// The number of backslashes of a list entry, and its last component.
uint32_t MenuFolderDepth(const Str& entry);
Str MenuFolderName(const Str& entry);

struct MenuTreeItem {
    Str name;
    uint32_t depth = 0;
    // Position of the item it hangs from; -1 for a top-level item.
    int32_t parent = -1;
    // The item in the control that shows the tree, once it is there.
    void* handle = nullptr;
};

// The tree of the list, in display order: an entry deeper than the one before hangs one level
// below it however much deeper it is, an entry as deep follows it, a shallower one follows that
// item's ancestor at its own depth.
void BuildMenuTree(const Vec<Str>& list, Vec<MenuTreeItem>& tree);
// The position of the item that names `path` ("Games\Chess", letter case as written), or of the
// item of its longest leading part that the tree has; -1 when not even the first part matches.
int32_t FindMenuTreePosition(const Vec<MenuTreeItem>& tree, const Str& path);
// The path of the item at `position` from the top of the tree, components joined by a backslash;
// "" for -1.
Str MenuTreePath(const Vec<MenuTreeItem>& tree, int32_t position);
