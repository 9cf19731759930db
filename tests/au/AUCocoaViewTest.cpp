// The Cocoa view as a host uses it: found by the class name the unit
// publishes, asked for views of a unit, idled by its run loop timer, and
// released, also after the unit itself has closed.
#include "AUTestHost.h"

#include "AUCocoaUIBase.h"
#include "AUPlug.h"
#include "CocoaUI.h"
#include "EffectEditor.h"
#include "HeadlessWindow.h"

#include <string>

using autest::Host;

namespace {

// Opens the unit in a fresh host for every test, takes the view factory from the class name in the
// unit's property, and checks the views it hands out against the effect's own editor. References
// are counted by hand: the autorelease pool holds what the factory returned, and makeView adds one
// for the test. A view therefore dies only after both its release and a drain of the pool. SetUp
// notes how many objects are alive and TearDown compares, so a leaked view, timer or frame fails
// the test even when its own checks passed.
class CocoaView : public ::testing::Test {
protected:
    void SetUp() override
    {
        objectsAtStart = NSObject::liveCount();
        host = std::make_unique<Host>(&AUPlugEntry);
        AudioEffect* effect = nullptr;
        ASSERT_EQ(host->get(AUPlug::kEffectProperty, effect), noErr);
        editor = static_cast<EffectEditor*>(effect->getEditor());

        AudioUnitCocoaViewInfo info{};
        ASSERT_EQ(host->get(kAudioUnitProperty_CocoaUI, info), noErr);
        char name[64];
        ASSERT_TRUE(CFStringGetCString(info.mCocoaAUViewClass[0], name, sizeof name,
                                       kCFStringEncodingUTF8));
        // The property hands its references to the caller. The name is already copied into the
        // buffer, so both can go before the class is looked up.
        CFRelease(info.mCocoaAUViewBundleLocation);
        CFRelease(info.mCocoaAUViewClass[0]);
        viewClass = NSClassFromString(name);
        ASSERT_NE(viewClass, nullptr) << "no class registered as " << name;
        factoryObject = viewClass->alloc();
        // The answer is a pointer to the protocol's interface, or null when the protocol is not
        // supported, so the cast starts from that result and not from factoryObject.
        factory =
            static_cast<AUCocoaUIBase*>(factoryObject->conformsToProtocol(kAUCocoaUIBaseProtocol));
        ASSERT_NE(factory, nullptr);
    }
    void TearDown() override
    {
        // The order matters: factory, pooled objects and unit must all be gone before the counts
        // below mean anything.
        factoryObject->release();
        pool.drain();
        host.reset();
        EXPECT_TRUE(NSRunLoop::currentRunLoop()->timers().empty());
        EXPECT_EQ(NSObject::liveCount(), objectsAtStart);
        EXPECT_EQ(CFrame::liveCount(), 0);
    }
    // A view the host keeps (one reference of its own).
    LFD_NTS_AUCocoaUI* makeView(NSSize preferred = {100.0, 40.0})
    {
        NSView* view = factory->uiViewForAudioUnit(host->unit, preferred);
        view->retain();
        return static_cast<LFD_NTS_AUCocoaUI*>(view);
    }
    HeadlessWindow* window() { return HeadlessWindow::of(editor->getFrame()); }

    NSAutoreleasePool pool;
    long objectsAtStart = 0;
    std::unique_ptr<Host> host;
    EffectEditor* editor = nullptr;
    const NSClass* viewClass = nullptr;
    NSObject* factoryObject = nullptr;
    AUCocoaUIBase* factory = nullptr;
};

TEST_F(CocoaView, TheFactoryDescribesItselfAndTouchesNoEditor)
{
    EXPECT_EQ(factory->interfaceVersion(), 0u);
    EXPECT_EQ(factoryObject->description(), "Lanternfold Cocoa UI");
    EXPECT_STREQ(viewClass->name, "LFD_NTS_AUCocoaUI");
    EXPECT_EQ(factoryObject->conformsToProtocol("NSCoding"), nullptr);
    EXPECT_FALSE(editor->isOpen());
}

TEST_F(CocoaView, AViewShowsThePanelAtItsSizeAndIsIdledSixtyTimesASecond)
{
    LFD_NTS_AUCocoaUI* view = makeView();
    const NSRect frame = view->frame();
    EXPECT_EQ(frame.origin.x, 0.0);
    EXPECT_EQ(frame.origin.y, 0.0);
    // The panel's own size wins over the preferred 100 by 40 that makeView passed.
    EXPECT_EQ(frame.size.width, 614.0);
    EXPECT_EQ(frame.size.height, 111.0);
    ASSERT_TRUE(editor->isOpen());
    ASSERT_NE(window(), nullptr);
    // The parent is kept as an untyped pointer, so the view is first converted to its NSView base;
    // the address of another base could differ.
    EXPECT_EQ(window()->getParent(), static_cast<void*>(static_cast<NSView*>(view)))
        << "opened inside the view";

    NSTimer* timer = view->idleTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->timeInterval(), 0.016666666666666666);
    // The timer targets the class, not the view, and finds its unit through the number in the user
    // info. That leaves two references on the view: the test's and the pool's.
    EXPECT_EQ(timer->target(), &LFD_NTS_AUCocoaUI::kClass);
    EXPECT_TRUE(timer->repeats());
    auto* info = static_cast<NSDictionary*>(timer->userInfo());
    ASSERT_EQ(info->count(), 1u);
    auto* unit =
        static_cast<NSNumber*>(info->objectForKey(NSString::stringWithUTF8String("AudioUnit")));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->unsignedLongLongValue(), reinterpret_cast<std::uintptr_t>(host->unit));
    EXPECT_EQ(view->retainCount(), 2u) << "the timer holds no reference to the view";

    // A knob moved by the host is drawn at the next tick.
    NSRunLoop::currentRunLoop()->runForInterval(0.02);
    // Counted after one tick, so drawing left over from opening is not mistaken for the parameter
    // change. The set itself must not draw; the following tick does.
    const int shown = window()->presentCount();
    ASSERT_EQ(AudioUnitSetParameter(host->unit, 5, kAudioUnitScope_Global, 0, 0.1f, 0), noErr);
    EXPECT_EQ(window()->presentCount(), shown);
    NSRunLoop::currentRunLoop()->runForInterval(0.02);
    EXPECT_GT(window()->presentCount(), shown);
    const double before = timer->fireDate();
    NSRunLoop::currentRunLoop()->runForInterval(1.0);
    EXPECT_NEAR(timer->fireDate() - before, 1.0, 1.0 / 60.0) << "sixty more ticks";

    // Keeps the timer alive past its view, so that its validity can still be asked.
    timer->retain();
    view->release();
    pool.drain();
    EXPECT_FALSE(timer->isValid()) << "stopped with the view";
    EXPECT_FALSE(editor->isOpen()) << "closed with the view";
    EXPECT_EQ(CFrame::liveCount(), 0);
    EXPECT_TRUE(NSRunLoop::currentRunLoop()->timers().empty());
    timer->release();
}

TEST_F(CocoaView, EveryCallGivesANewViewAndASecondLeavesThePanelInTheFirst)
{
    LFD_NTS_AUCocoaUI* first = makeView();
    LFD_NTS_AUCocoaUI* second = makeView({1000.0, 1000.0});
    EXPECT_NE(first, second);
    EXPECT_EQ(window()->getParent(), static_cast<void*>(static_cast<NSView*>(first)));
    EXPECT_EQ(second->idleTimer(), nullptr);
    second->release();
    pool.drain();
    EXPECT_TRUE(editor->isOpen()) << "the second view did not own the panel";
    NSRunLoop::currentRunLoop()->runForInterval(0.1);
    first->release();
    pool.drain();
    EXPECT_FALSE(editor->isOpen());
}

TEST_F(CocoaView, AViewThatOutlivesItsUnitTouchesNothing)
{
    LFD_NTS_AUCocoaUI* view = makeView();
    NSTimer* timer = view->idleTimer();
    // The view and its timer stay behind, so the ticks in the next 0.1 s run against a closed
    // unit.
    host->close();  // the effect and its editor are gone
    NSRunLoop::currentRunLoop()->runForInterval(0.1);
    EXPECT_TRUE(timer->isValid());
    view->release();
    pool.drain();
    EXPECT_TRUE(NSRunLoop::currentRunLoop()->timers().empty());
}

TEST_F(CocoaView, AViewOfAUnitWithoutAnEffectStaysEmpty)
{
    ComponentInstance stale =
        NewComponentInstanceRecord(&AUPlugEntry, autest::kDescription);  // never opened
    // Not retained here: the pool holds the view, and the drain below ends it before the record is
    // disposed of.
    NSView* view = factory->uiViewForAudioUnit(stale, {10.0, 10.0});
    EXPECT_EQ(view->frame().size.width, 0.0);
    EXPECT_EQ(static_cast<LFD_NTS_AUCocoaUI*>(view)->idleTimer(), nullptr);
    EXPECT_FALSE(editor->isOpen());
    pool.drain();
    DisposeComponentInstanceRecord(stale);
}

}  // namespace
