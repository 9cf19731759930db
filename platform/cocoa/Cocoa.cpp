/*
 * Implements a small reference-counted object model and the timers and views built on it. Factory
 * methods hand an object's first reference to the thread's innermost autorelease pool, so a caller
 * that keeps the object must retain it. Pools and run loops belong to one thread, while the class
 * registry and the installed window system are shared by the process. A timer stays alive through
 * the run loop's own reference, and a view takes its native window from the system installed when
 * it is initialised.
 */
#include "Cocoa.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace {

std::atomic<long> g_liveObjects{0};
// Top of this thread's stack of pools, linked through outer.
thread_local NSAutoreleasePool* t_pool = nullptr;
NSWindowSystem* g_windowSystem = nullptr;

std::mutex g_classesLock;
std::map<std::string, const NSClass*>& classes()
{
    // Built on first use, so a library may register a class from a static initialiser whatever the
    // load order.
    static auto* registry = new std::map<std::string, const NSClass*>();  // lives with the process
    return *registry;
}

}  // namespace

void NSRegisterClass(const NSClass* cls)
{
    if (cls == nullptr || cls->name == nullptr) return;
    std::lock_guard<std::mutex> hold(g_classesLock);
    classes()[cls->name] = cls;
}

void NSUnregisterClass(const NSClass* cls)
{
    if (cls == nullptr || cls->name == nullptr) return;
    std::lock_guard<std::mutex> hold(g_classesLock);
    auto at = classes().find(cls->name);
    // Erases the entry only while it still points to this class. If A and then B register the same
    // name, unregistering A leaves B in place.
    if (at != classes().end() && at->second == cls) classes().erase(at);
}

const NSClass* NSClassFromString(const std::string& name)
{
    std::lock_guard<std::mutex> hold(g_classesLock);
    auto at = classes().find(name);
    return at != classes().end() ? at->second : nullptr;
}

// ------------------------------------------------------------------ objects

NSObject::NSObject() { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }

NSObject::~NSObject() { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }

long NSObject::liveCount() { return g_liveObjects.load(std::memory_order_relaxed); }

NSObject* NSObject::retain()
{
    ++refs;
    return this;
}

void NSObject::release()
{
    // The count is a plain integer, so one object must not be retained or released on two threads
    // at once.
    if (--refs == 0) dealloc();
}

NSObject* NSObject::autorelease()
{
    // Takes no reference of its own: the pool's later release uses up one the caller holds, so
    // each call must be matched by a reference.
    if (t_pool != nullptr) t_pool->add(this);
    return this;
}

std::string NSObject::description() const { return "NSObject"; }

void* NSObject::conformsToProtocol(const char*) { return nullptr; }

void NSObject::dealloc() { delete this; }

NSAutoreleasePool::NSAutoreleasePool() : outer(t_pool) { t_pool = this; }

NSAutoreleasePool::~NSAutoreleasePool()
{
    // Must come before the pool is unlinked: objects autoreleased during the drain still land here
    // and are picked up by its loop.
    drain();
    t_pool = outer;
}

void NSAutoreleasePool::drain()
{
    // Releasing may autorelease more objects into this pool.
    while (!objects.empty()) {
        std::vector<NSObject*> now;
        // Iterates over a detached list, because a release may add to objects and reallocate it.
        now.swap(objects);
        for (NSObject* object : now) object->release();
    }
}

NSAutoreleasePool* NSAutoreleasePool::current() { return t_pool; }

NSString* NSString::stringWithUTF8String(const char* text)
{
    return static_cast<NSString*>((new NSString(text))->autorelease());
}

bool NSString::isEqual(const NSObject* other) const
{
    const auto* s = dynamic_cast<const NSString*>(other);
    return s != nullptr && s->text == text;
}

NSNumber* NSNumber::numberWithUnsignedLongLong(unsigned long long value)
{
    return static_cast<NSNumber*>((new NSNumber(value))->autorelease());
}

bool NSNumber::isEqual(const NSObject* other) const
{
    const auto* n = dynamic_cast<const NSNumber*>(other);
    return n != nullptr && n->value == value;
}

NSDictionary* NSDictionary::dictionaryWithObject(NSObject* object, NSObject* key)
{
    auto* d = new NSDictionary();
    if (object != nullptr && key != nullptr)
        d->entries.emplace_back(key->retain(), object->retain());
    return static_cast<NSDictionary*>(d->autorelease());
}

NSObject* NSDictionary::objectForKey(const NSObject* key) const
{
    for (const auto& entry : entries)
        if (entry.first->isEqual(key)) return entry.second;
    return nullptr;
}

void NSDictionary::dealloc()
{
    // Contents go first, since NSObject::dealloc deletes this object.
    for (auto& entry : entries) {
        entry.first->release();
        entry.second->release();
    }
    entries.clear();
    NSObject::dealloc();
}

// ------------------------------------------------------------------- timers

NSTimer* NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, const NSClass* target,
                                                 NSTimerAction selector, NSObject* userInfo,
                                                 BOOL repeats)
{
    auto* timer = new NSTimer();
    // As Cocoa does, a non-positive interval is taken as 0.1 ms.
    timer->interval = interval > 0.0 ? interval : 0.0001;
    timer->targetClass = target;
    timer->action = selector;
    timer->info = userInfo != nullptr ? userInfo->retain() : nullptr;
    timer->repeating = repeats;
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    // Counts from the loop's clock: at 2.0 s an interval of 0.5 gives a first firing at 2.5 s.
    timer->nextFire = loop->now() + timer->interval;
    loop->add(timer);
    return static_cast<NSTimer*>(timer->autorelease());
}

void NSTimer::invalidate()
{
    if (!valid) return;
    // Cleared first, so a dealloc set off by the release below can call invalidate again without
    // effect.
    valid = false;
    if (info != nullptr) {
        NSObject* gone = info;
        info = nullptr;
        gone->release();
    }
    // Searches the calling thread's loop, so call this on the thread that scheduled the timer. It
    // comes last because this may be deleted by it.
    NSRunLoop::currentRunLoop()->remove(this);  // may release the last reference
}

void NSTimer::fire()
{
    if (!valid) return;
    retain();  // the action may invalidate it
    if (action != nullptr) action(this);
    // Comes after the action, which can therefore still read userInfo.
    if (!repeating) invalidate();
    release();
}

NSRunLoop* NSRunLoop::currentRunLoop()
{
    static thread_local NSRunLoop loop;
    return &loop;
}

void NSRunLoop::add(NSTimer* timer)
{
    timer->retain();
    scheduled.push_back(timer);
}

void NSRunLoop::remove(NSTimer* timer)
{
    auto at = std::find(scheduled.begin(), scheduled.end(), timer);
    if (at == scheduled.end()) return;
    scheduled.erase(at);
    timer->release();
}

void NSRunLoop::runForInterval(NSTimeInterval seconds)
{
    const NSTimeInterval end = clock + (seconds > 0.0 ? seconds : 0.0);
    for (;;) {
        NSTimer* due = nullptr;
        // Searched afresh each round, as an action may add or remove timers. On equal times the
        // one scheduled earlier wins.
        for (NSTimer* timer : scheduled)
            if (timer->nextFire <= end && (due == nullptr || timer->nextFire < due->nextFire))
                due = timer;
        if (due == nullptr) break;
        clock = due->nextFire;
        // Moved on before firing, which may free the timer, and from the planned time, so no drift
        // builds up. With an interval of 0.5, running 1.2 s from 0 fires at 0.5 and 1.0 and leaves
        // 1.5 pending.
        due->nextFire += due->interval;
        due->fire();
    }
    clock = end;
}

// -------------------------------------------------------------------- views

void NSSetWindowSystem(NSWindowSystem* system) { g_windowSystem = system; }

NSView* NSView::initWithFrame(const NSRect& frame)
{
    rect = frame;
    // Only the first initialisation with a system installed asks for a window; a failed request
    // leaves native null and is not repeated.
    if (system == nullptr && g_windowSystem != nullptr) {
        system = g_windowSystem;
        native = system->createWindow(frame);
    }
    return this;
}

void NSView::setFrame(const NSRect& frame)
{
    rect = frame;
    if (native != nullptr) system->setFrame(native, frame);
}

void* NSView::nativeHandle()
{
    // Never the view itself in a window system: a kit would take it for a window id.
    return system != nullptr ? native : static_cast<void*>(this);
}

void NSView::embedIn(void* hostParent)
{
    if (native != nullptr) system->embed(native, hostParent);
}

void NSView::dealloc()
{
    if (native != nullptr) system->destroyWindow(native);
    native = nullptr;
    NSObject::dealloc();
}
