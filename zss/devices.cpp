// The output device list and its name table: "No Sound" first, then every device the platform
// reports, in its order. Built once, on the main thread, before the setup dialog reads it.
#include "zss/device_list.h"
#include "zss/zss.h"

#include "shell/shell.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zelk {

// Enumeration empties the old state, has the backend call zssDeviceFound for each device to grow a
// linked list, then copies the descriptions into one name table. The count is set last, so while
// it is -1 the bounds checks reject every index. Table entry 0 is "No Sound", so list position p
// is table entry p + 1.
ZSSDeviceState zssDevices;

namespace {

const plat::SoundBackend* backendInUse = nullptr;

constexpr const char* kNoSoundName = "No Sound";

char* copyText(const char* text)
{
    size_t length = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[length];
    if (copy) std::memcpy(copy, text, length);
    return copy;
}

void freeNode(ZSSDeviceNode* node)
{
    delete[] node->description;
    delete node->guid;
    delete node;
}

struct Enumeration {
    ZSSDeviceNode** tail;  // where the next node is linked in
    bool outOfMemory;
};

}  // namespace

// Only the pointer is kept, so the backend must outlive its use here.
void zssUseBackend(const plat::SoundBackend* backend) { backendInUse = backend; }

const plat::SoundBackend& zssBackend() { return backendInUse ? *backendInUse : plat::soundBackend(); }

bool zssDeviceFound(const char* description, const plat::SoundDeviceId* guid, void* context)
{
    auto* e = static_cast<Enumeration*>(context);
    logMessage("Found device : %s\n", description);
    // The braces null all fields, so freeNode can take a node whose later allocations failed.
    ZSSDeviceNode* node = new (std::nothrow) ZSSDeviceNode{};
    if (node) node->description = copyText(description);
    if (node && guid) node->guid = new (std::nothrow) plat::SoundDeviceId(*guid);
    // A null guid counts as a failure only when the platform gave an id to copy.
    if (!node || !node->description || (guid && !node->guid)) {
        if (node) freeNode(node);
        e->outOfMemory = true;
        return false;
    }
    *e->tail = node;
    // The tail now points at the new node's next field, so appending needs no walk and no special
    // case for an empty list.
    e->tail = &node->next;
    return true;
}

// Can be called repeatedly, since the pointers are reset. The selection is left alone.
void zssFreeDevices()
{
    for (ZSSDeviceNode* node = zssDevices.soundDeviceList; node;) {
        ZSSDeviceNode* next = node->next;
        freeNode(node);
        node = next;
    }
    ::operator delete(zssDevices.soundDeviceNames);
    zssDevices.soundDeviceList = nullptr;
    zssDevices.soundDeviceNames = nullptr;
    zssDevices.soundDeviceTotal = -1;
}

int zssEnumerateDevices()
{
    zssFreeDevices();
    Enumeration e{&zssDevices.soundDeviceList, false};
    bool listed = zssBackend().enumerateDevices(zssDeviceFound, &e);
    // Memory is checked first because stopping the callback early may also make the backend report
    // failure.
    if (e.outOfMemory) zssStatus = kZssNoMemory;
    else if (!listed) zssStatus = kZssDirectSoundFailure;
    // A list cut short by a failure is of no use to anyone: nothing of it is kept.
    if (e.outOfMemory || !listed) {
        zssFreeDevices();
        return 0;
    }

    int total = 1;
    size_t longest = std::strlen(kNoSoundName);
    for (const ZSSDeviceNode* node = zssDevices.soundDeviceList; node; node = node->next) {
        ++total;
        longest = std::max(longest, std::strlen(node->description));
    }

    // One block: the entry pointers, then a slot of longest + 1 bytes per entry.
    size_t slot = longest + 1;
    size_t pointers = static_cast<size_t>(total) * sizeof(char*);
    // With 8-byte pointers and one device "A", longest is 8 ("No Sound"), slot is 9 and the block
    // is 2 * 8 + 2 * 9 = 34 bytes. Pointers come first for alignment, and one delete frees
    // everything.
    void* block = ::operator new(pointers + static_cast<size_t>(total) * slot, std::nothrow);
    if (!block) {
        zssStatus = kZssNoMemory;
        zssFreeDevices();
        return 0;
    }
    char** names = static_cast<char**>(block);
    char* slots = static_cast<char*>(block) + pointers;
    for (int k = 0; k < total; ++k) names[k] = slots + static_cast<size_t>(k) * slot;
    std::memcpy(names[0], kNoSoundName, std::strlen(kNoSoundName) + 1);
    int k = 1;
    for (const ZSSDeviceNode* node = zssDevices.soundDeviceList; node; node = node->next, ++k)
        std::memcpy(names[k], node->description, std::strlen(node->description) + 1);

    zssDevices.soundDeviceNames = names;
    zssDevices.soundDeviceTotal = total;
    return 1;
}

int zssDeviceCount() { return zssDevices.soundDeviceTotal; }

const char* zssDeviceName(int index)
{
    if (index < 0 || index >= zssDevices.soundDeviceTotal) return zssErrorText[kZssBadDevice];
    return zssDevices.soundDeviceNames[index];
}

// Entry 0 is "No Sound", so a real device needs a total of at least 2.
int zssHasDevices() { return zssDevices.soundDeviceTotal > 1 ? 1 : 0; }

int zssSetDevice(int index)
{
    // A refused index changes neither the selection nor zssStatus.
    if (index < 0 || index >= zssDevices.soundDeviceTotal) return 0;
    zssDevices.soundDeviceSelected = index;
    return 1;
}

const ZSSDeviceNode* zssDeviceNode(int position)
{
    const ZSSDeviceNode* node = zssDevices.soundDeviceList;
    // With two devices, position 2 steps to the null end, and position 5 stops there with 3 left;
    // both give null. A negative position skips the loop and fails the final test.
    for (; node && position > 0; --position) node = node->next;
    return position == 0 ? node : nullptr;
}

}  // namespace zelk
