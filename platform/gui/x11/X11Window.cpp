// The X11 back end: a child window in the host's parent window (the XID the
// host passes to effEditOpen), on a display connection of our own. The host
// idles the editor on its user-interface thread; that is where the events
// are pumped and the frame's buffer is copied to the window. The host may
// destroy its parent (and with it our window) before it closes the editor,
// and the server may go away: neither may reach the host, so every request
// runs under the connection's error trap, and a window or connection that
// is gone is left alone.
#include "CFrame.h"
#include "PlatformWindow.h"
#include "XConnection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// Position of the lowest set bit, found by shifting right until a one arrives: 0xFF00 gives 8. A
// zero mask gives 0 instead of looping forever.
int lowestBit(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// For a contiguous channel mask the number of set bits is the channel's width: 0xF800 gives 5.
int bitCount(unsigned long mask)
{
    int bits = 0;
    for (; mask != 0; mask >>= 1) bits += static_cast<int>(mask & 1u);
    return bits;
}

// One 8-bit channel scaled into a visual's channel mask.
unsigned long toChannel(unsigned value, unsigned long mask)
{
    const int bits = bitCount(mask);
    if (bits == 0) return 0;
    // Channels of eight bits or more shift the value up, narrower ones drop its low bits. With
    // mask 0xF800, 0xFF becomes 0xFF >> 3 = 0x1F, and the shift by 11 below puts it at 0xF800.
    const unsigned long scaled = bits >= 8 ? (static_cast<unsigned long>(value) << (bits - 8))
                                           : (static_cast<unsigned long>(value) >> (8 - bits));
    return (scaled << lowestBit(mask)) & mask;
}

class X11Window : public PlatformWindow {
public:
    X11Window(CFrame& frame_, std::unique_ptr<XConnection> connection_, Window window_,
              Visual* visual, int depth)
        : frame(frame_), connection(std::move(connection_)), display(connection->display()),
          window(window_)
    {
        const int width = frame.getBuffer().getWidth();
        const int height = frame.getBuffer().getHeight();
        red = visual->red_mask;
        green = visual->green_mask;
        blue = visual->blue_mask;
        image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (image != nullptr) {
            image->data = static_cast<char*>(std::calloc(
                static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height),
                1));
            if (image->data == nullptr) {
                XDestroyImage(image);
                image = nullptr;
            }
        }
        fastPath = image != nullptr && image->bits_per_pixel == 32 && red == 0xFF0000
                   && green == 0xFF00 && blue == 0xFF && image->byte_order == LSBFirst;
        XConnection::Calls calls(*connection);
        gc = XCreateGC(display, window, 0, nullptr);
    }

    ~X11Window() override
    {
        if (image != nullptr) XDestroyImage(image);  // frees the pixel data too
        {
            XConnection::Calls calls(*connection);
            XFreeGC(display, gc);  // also safe, client side only, on a lost connection
            if (!windowGone && connection->isUsable()) XDestroyWindow(display, window);
            // The parent may be gone without our having seen it: the answer
            // comes back inside the trap.
            calls.failed();
        }
        connection.reset();  // closes the display
    }

    bool isUsable() const { return image != nullptr; }

    void pumpEvents() override
    {
        if (!connection->isUsable()) return;
        XConnection::Calls calls(*connection);
        while (!frame.isClosing() && !connection->isBroken() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    void present(const CRect& area) override
    {
        if (image == nullptr || windowGone || !connection->isUsable()) return;
        const CPixelBuffer& buffer = frame.getBuffer();
        const CRect shown = area.intersection(buffer.bounds());
        if (shown.isEmpty()) return;
        for (int y = shown.top; y < shown.bottom; ++y) {
            const std::uint32_t* source = buffer.row(y);
            if (fastPath) {
                auto* target = reinterpret_cast<std::uint32_t*>(
                    image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line);
                for (int x = shown.left; x < shown.right; ++x) target[x] = source[x] & 0xFFFFFFu;
            } else {
                for (int x = shown.left; x < shown.right; ++x) {
                    const std::uint32_t p = source[x];
                    XPutPixel(image, x, y,
                              toChannel((p >> 16) & 0xFF, red) | toChannel((p >> 8) & 0xFF, green)
                                  | toChannel(p & 0xFF, blue));
                }
            }
        }
        XConnection::Calls calls(*connection);
        XPutImage(display, window, gc, image, shown.left, shown.top, shown.left, shown.top,
                  static_cast<unsigned>(shown.width()), static_cast<unsigned>(shown.height()));
        XFlush(display);
    }

private:
    // X reports the state from just before the event, so a press does not yet include its own
    // button and the caller passes it separately. A left press with Shift held has only ShiftMask
    // in state and yields kLButton | kShift. Motion and release pass 0, which matches no button; a
    // release still shows its button through state.
    static int buttonsOf(unsigned state, unsigned button)
    {
        int buttons = 0;
        if ((state & Button1Mask) != 0 || button == Button1) buttons |= kLButton;
        if ((state & Button2Mask) != 0 || button == Button2) buttons |= kMButton;
        if ((state & Button3Mask) != 0 || button == Button3) buttons |= kRButton;
        if ((state & ShiftMask) != 0) buttons |= kShift;
        if ((state & ControlMask) != 0) buttons |= kControl;
        if ((state & Mod1Mask) != 0) buttons |= kAlt;
        return buttons;
    }

    void handle(const XEvent& event)
    {
        switch (event.type) {
        case Expose:
            frame.invalidRect(CRect(event.xexpose.x, event.xexpose.y,
                                    event.xexpose.x + event.xexpose.width,
                                    event.xexpose.y + event.xexpose.height));
            break;
        case ButtonPress:
            // Buttons 1 to 3 only; the wheel's 4 and 5 are not clicks.
            if (event.xbutton.button >= Button1 && event.xbutton.button <= Button3) {
                frame.platformMouseDown(CPoint(event.xbutton.x, event.xbutton.y),
                                        buttonsOf(event.xbutton.state, event.xbutton.button));
            }
            break;
        case MotionNotify:
            frame.platformMouseMoved(CPoint(event.xmotion.x, event.xmotion.y),
                                     buttonsOf(event.xmotion.state, 0));
            break;
        case ButtonRelease:
            if (event.xbutton.button >= Button1 && event.xbutton.button <= Button3) {
                frame.platformMouseUp(CPoint(event.xbutton.x, event.xbutton.y),
                                      buttonsOf(event.xbutton.state, 0));
            }
            break;
        case DestroyNotify:
            // The host destroyed its parent window, and ours with it.
            if (event.xdestroywindow.window == window) windowGone = true;
            break;
        default: break;
        }
    }

    CFrame& frame;
    std::unique_ptr<XConnection> connection;
    Display* display;
    Window window;
    GC gc;
    XImage* image = nullptr;
    unsigned long red = 0;
    unsigned long green = 0;
    unsigned long blue = 0;
    bool fastPath = false;
    bool windowGone = false;
};

}  // namespace

std::unique_ptr<PlatformWindow> createPlatformWindow(CFrame& frame, void* parent)
{
    const auto parentId = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
    const int width = frame.getBuffer().getWidth();
    const int height = frame.getBuffer().getHeight();
    if (parentId == 0 || width <= 0 || height <= 0) return nullptr;
    auto connection = std::make_unique<XConnection>();
    if (!connection->isUsable()) return nullptr;
    Display* display = connection->display();

    XWindowAttributes attributes;
    Window window = 0;
    {
        XConnection::Calls calls(*connection);
        if (XGetWindowAttributes(display, parentId, &attributes) == 0 || calls.failed())
            return nullptr;
        // The parent's visual and depth, so the child may live in any parent.
        XSetWindowAttributes set;
        set.background_pixel = 0;
        set.border_pixel = 0;
        set.colormap = attributes.colormap;
        set.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask
                         | StructureNotifyMask;
        window = XCreateWindow(display, parentId, 0, 0, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, attributes.depth, InputOutput,
                               attributes.visual,
                               CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &set);
        XMapWindow(display, window);
        // On failure closing the connection takes whatever was made with it.
        if (window == 0 || calls.failed()) return nullptr;
    }
    auto result = std::make_unique<X11Window>(frame, std::move(connection), window,
                                              attributes.visual, attributes.depth);
    if (!result->isUsable()) return nullptr;
    return result;
}
