/*
 * Hands out small integer ids for live touches, keeping one record per platform key in a list in
 * arrival order. makeid and makeid_preferring return the existing id for a known key and otherwise
 * append a record, while find, remove and the point accessors search the list from the front.
 */
#include "shell/zor_touches_manager.h"

bool zor_touches_manager::in_use(int id) const {
    for (const record& r : mrecords)
        if (r.id == id) return true;
    return false;
}

int zor_touches_manager::makeid(uint64_t key) {
    const int known = find(key);
    if (known != 0) return known;
    // At most max_id ids can be live; past that the oldest id is reused.
    int id = 0;
    for (int tries = 0; tries < max_id; ++tries) {
        // Wraps the counter after max_id, and also brings an out-of-range value given to reset
        // back to 1.
        if (mnext < 1 || mnext > max_id) mnext = 1;
        const int candidate = mnext++;
        // A held id is skipped: with ids 1 and 2 live and mnext at 1, the new touch gets 3.
        if (!in_use(candidate)) {
            id = candidate;
            break;
        }
    }
    // When every id is held, the oldest record's id is shared, so two live keys then map to one
    // id.
    if (id == 0) id = mrecords.front().id;
    mrecords.push_back(record{key, id, zor_spot{}});
    return id;
}

int zor_touches_manager::makeid_preferring(uint64_t key, int preferred) {
    const int known = find(key);
    if (known != 0) return known;
    // A preferred id out of range or already held falls back to the counter; taking it leaves
    // mnext unchanged.
    if (preferred >= 1 && preferred <= max_id && !in_use(preferred)) {
        mrecords.push_back(record{key, preferred, zor_spot{}});
        return preferred;
    }
    return makeid(key);
}

int zor_touches_manager::find(uint64_t key) const {
    for (const record& r : mrecords)
        if (r.key == key) return r.id;
    return 0;
}

void zor_touches_manager::remove(uint64_t key) {
    for (auto it = mrecords.begin(); it != mrecords.end(); ++it)
        if (it->key == key) {
            // Only the first match is erased; both makeid functions keep keys unique.
            mrecords.erase(it);
            return;
        }
}

bool zor_touches_manager::get_point(uint64_t key, zor_spot& out) const {
    for (const record& r : mrecords)
        if (r.key == key) {
            out = r.point;
            return true;
        }
    return false;
}

void zor_touches_manager::set_point(uint64_t key, const zor_spot& point) {
    // An unknown key stores nothing; no record is created.
    for (record& r : mrecords)
        if (r.key == key) r.point = point;
}

std::list<uint64_t> zor_touches_manager::live_keys() const {
    std::list<uint64_t> keys;
    for (const record& r : mrecords) keys.push_back(r.key);
    return keys;
}

void zor_touches_manager::reset(int next) {
    mrecords.clear();
    mnext = next;
}
