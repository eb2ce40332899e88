#include "wizard/menu_folders.h"

#include "base/file_system.h"
#include "base/text_ops.h"

namespace {

uint8_t LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (uint8_t)(c + 32) : (uint8_t)c; }

bool SortsBefore(const Str& a, const Str& b) {
    uint32_t common = a.size() < b.size() ? a.size() : b.size();
    for (uint32_t i = 0; i < common; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return LowerAscii(a[i]) < LowerAscii(b[i]);
    return a.size() < b.size();
}

}  // namespace

bool ScanMenuFolder(const Str& folder, const Str& base, Vec<Str>& list) {
    // An unknown Programs folder is "": made into "\" it would be the root of the drive.
    if (folder.empty()) return false;
    Str path = folder.EndsWith('\\') ? folder : folder + "\\";
    Vec<DirectoryItem> items;
    if (!ListDirectory(path, items)) return false;
    for (const DirectoryItem& item : items) {
        if (!item.isDirectory) continue;
        Str subfolder = path + item.name;
        // A subfolder that cannot be listed is still a folder to choose, only without its own.
        ScanMenuFolder(subfolder, base, list);
        Str relative = subfolder.Sub(base.size());
        if (!IsListed(list, relative) && !list.Push(relative)) OutOfMemory();
    }
    return true;
}

void FillMenuFolderList(uint32_t scope, const Str& userPrograms, const Str& commonPrograms, Vec<Str>& list) {
    list.clear();
    // A Programs folder that is unknown or cannot be listed leaves the tree without its folders,
    // which is all the user can be shown of it.
    if (scope & kMenuScopeCurrentUser) ScanMenuFolder(userPrograms, userPrograms, list);
    if (scope & kMenuScopeAllUsers) ScanMenuFolder(commonPrograms, commonPrograms, list);
    SortMenuFolders(list);
}

void SortMenuFolders(Vec<Str>& list) {
    // Insertion sort: start menus hold tens of folders, and equal entries keep their order.
    for (uint32_t i = 1; i < list.size(); ++i) {
        Str entry = static_cast<Str&&>(list[i]);
        uint32_t at = i;
        for (; at > 0 && SortsBefore(entry, list[at - 1]); --at) list[at] = static_cast<Str&&>(list[at - 1]);
        list[at] = static_cast<Str&&>(entry);
    }
}

uint32_t MenuFolderDepth(const Str& entry) { return CountOf(entry, '\\'); }

Str MenuFolderName(const Str& entry) {
    uint32_t last = entry.FindLast('\\');
    return last == Str::npos ? entry : entry.Sub(last + 1);
}

void BuildMenuTree(const Vec<Str>& list, Vec<MenuTreeItem>& tree) {
    tree.clear();
    for (const Str& entry : list) {
        MenuTreeItem item;
        item.name = MenuFolderName(entry);
        if (!tree.empty()) {
            uint32_t depth = MenuFolderDepth(entry), before = tree.back().depth;
            item.depth = depth > before ? before + 1 : depth;
            item.parent = (int32_t)tree.size() - 1;
            while (item.parent >= 0 && tree[item.parent].depth >= item.depth) item.parent = tree[item.parent].parent;
        }
        if (!tree.Push(static_cast<MenuTreeItem&&>(item))) OutOfMemory();
    }
}

int32_t FindMenuTreePosition(const Vec<MenuTreeItem>& tree, const Str& path) {
    uint32_t fields = CountOf(path, '\\') + 1, field = 1, depth = 0;
    int32_t found = -1;
    Str wanted = FieldOf(path, '\\', field);
    for (uint32_t position = 0; position < tree.size() && field <= fields; ++position) {
        const MenuTreeItem& item = tree[position];
        if (item.depth > depth) continue;
        if (item.depth < depth) break;
        if (item.name != wanted) continue;
        found = (int32_t)position;
        wanted = FieldOf(path, '\\', ++field);
        ++depth;
    }
    return found;
}

Str MenuTreePath(const Vec<MenuTreeItem>& tree, int32_t position) {
    if (position < 0) return Str();
    Str path = tree[position].name;
    for (int32_t above = tree[position].parent; above >= 0; above = tree[above].parent)
        path = tree[above].name + "\\" + path;
    return path;
}
