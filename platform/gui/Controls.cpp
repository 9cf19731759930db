/*
 * Implements a knob drawn from a film strip and a splash image shown as a modal view. A press on
 * the knob records the mode, pointer and value, then each move goes through valueAt and
 * changeValue to the listener, between one beginEdit and one endEdit. Any call to the editor or
 * listener may close the frame and cancel the drag, so tracking is tested again after such calls.
 */
#include "Controls.h"

#include "AEffGUIEditor.h"
#include "CBitmap.h"
#include "CFrame.h"

#include <cmath>

namespace {
const double kPi = std::acos(-1.0);
// Circular modes: 0 at 225 degrees (lower left), 1 at -45 (lower right),
// clockwise over 270 degrees.
const double kStartAngle = 1.25 * kPi;
const double kAngleRange = 1.5 * kPi;

// Brings an angle into the range above -pi up to pi, so crossing the left side gives a small step:
// from 170 to -170 degrees, 340 becomes -20.
double wrap(double angle)
{
    angle = std::fmod(angle, 2.0 * kPi);
    if (angle <= -kPi) angle += 2.0 * kPi;
    if (angle > kPi) angle -= 2.0 * kPi;
    return angle;
}
}  // namespace

CAnimKnob::CAnimKnob(const CRect& size_, CControlListener* listener_, std::int32_t tag_,
                     std::int32_t subPixmaps_, CCoord heightOfOneImage_, CBitmap* background_,
                     const CPoint& offset_)
    : CControl(size_, listener_, tag_, background_), subPixmaps(subPixmaps_),
      heightOfOneImage(heightOfOneImage_), offset(offset_)
{
}

int CAnimKnob::getFrameIndex() const
{
    if (subPixmaps <= 1) return 0;
    const double v = bound(getValue());
    // Adding 0.5 before the cut rounds to the nearest image: with 31 images, value 0.5 gives 15.5
    // and so index 15.
    const int index = static_cast<int>(v * (subPixmaps - 1) + 0.5);
    return index < 0 ? 0 : (index >= subPixmaps ? subPixmaps - 1 : index);
}

void CAnimKnob::draw(CDrawContext* context)
{
    if (background == nullptr) return;
    const CPoint source(offset.h, offset.v + getFrameIndex() * heightOfOneImage);
    context->drawBitmap(*background, size, source);
}

double CAnimKnob::angleAt(const CPoint& where) const
{
    const double cx = 0.5 * (size.left + size.right);
    const double cy = 0.5 * (size.top + size.bottom);
    // Panel y grows downwards, so it is subtracted from the centre to make angles run
    // counterclockwise from the right.
    return std::atan2(cy - where.v, where.h - cx);
}

float CAnimKnob::valueAt(const CPoint& where)
{
    switch (trackingMode) {
    case kCircularMode: {
        // Straight up is 90 degrees: 225 - 90 = 135, and 135 / 270 gives 0.5. In the gap from 270
        // to 360 the split is at 315, so 300 gives 1 and 330 gives 0.
        double d = kStartAngle - angleAt(where);
        d = std::fmod(d + 4.0 * kPi, 2.0 * kPi);
        // In the gap at the bottom the nearer end holds.
        if (d > kAngleRange) d = d > 0.5 * (kAngleRange + 2.0 * kPi) ? 0.0 : kAngleRange;
        return static_cast<float>(d / kAngleRange);
    }
    case kRelativCircularMode: {
        const double angle = angleAt(where);
        const double step = wrap(lastAngle - angle);
        // Each call moves the reference angle on, so valueAt must run just once per move.
        lastAngle = angle;
        return bound(getValue() + static_cast<float>(step / kAngleRange));
    }
    default: {
        const float travel =
            static_cast<float>((where.h - firstPoint.h) + (firstPoint.v - where.v));
        // Measured from the press, so rounding does not add up over moves: from 0.3, 50 pixels
        // right and 30 up give 0.3 + 80 / 200 = 0.7. The result may leave 0 to 1; setValue bounds
        // it.
        return entryValue + travel / kLinearRange;
    }
    }
}

void CAnimKnob::changeValue(float newValue)
{
    const float old = getValue();
    setValue(newValue);
    // Read back after clamping, so pushing past an end of the range notifies nobody.
    if (getValue() != old && listener != nullptr) listener->valueChanged(this);
}

bool CAnimKnob::onMouseDown(const CPoint& where, int buttons)
{
    if ((buttons & kLButton) == 0) return false;
    if ((buttons & kControl) != 0) {
        beginEdit();
        changeValue(getDefaultValue());
        endEdit();
        return false;
    }
    tracking = true;
    trackingMode = AEffGUIEditor::getKnobMode();
    firstPoint = where;
    entryValue = getValue();
    lastAngle = angleAt(where);
    beginEdit();
    // Only circular mode jumps to the pointer at the press; the others wait for a move.
    if (tracking && trackingMode == kCircularMode) changeValue(valueAt(where));
    return tracking;
}

void CAnimKnob::onMouseMoved(const CPoint& where, int)
{
    if (!tracking) return;
    changeValue(valueAt(where));
    AEffGUIEditor* editor = frame != nullptr ? frame->getEditor() : nullptr;
    if (tracking && editor != nullptr && editor->getIdleWhileTracking()) editor->doIdleStuff();
}

void CAnimKnob::onMouseUp(const CPoint&, int)
{
    if (!tracking) return;
    tracking = false;
    endEdit();
}

void CAnimKnob::onMouseCancel(bool notify)
{
    if (!tracking) return;
    tracking = false;
    if (notify) endEdit();
}

CSplashScreen::CSplashScreen(const CRect& size_, CControlListener* listener_, std::int32_t tag_,
                             CBitmap* background_, const CRect& toDisplay_, const CPoint& offset_)
    : CControl(size_, listener_, tag_, background_), toDisplay(toDisplay_), offset(offset_)
{
}

CRect CSplashScreen::getVisibleSize() const { return isShown() ? toDisplay : size; }

void CSplashScreen::draw(CDrawContext* context)
{
    if (isShown() && background != nullptr) context->drawBitmap(*background, toDisplay, offset);
}

bool CSplashScreen::onMouseDown(const CPoint&, int buttons)
{
    if ((buttons & kLButton) == 0 || frame == nullptr) return false;
    if (!isShown()) {
        // While another view is modal the click is dropped, with the value unchanged and the
        // listener not called.
        if (!frame->setModalView(this)) return false;
        setValue(1.0f);
    } else {
        setValue(0.0f);
        frame->setModalView(nullptr);
    }
    // Needed for hiding as well: getVisibleSize is then back to size, and the dirty flag alone
    // would leave the image on screen.
    frame->invalidRect(toDisplay);
    if (listener != nullptr) listener->valueChanged(this);
    return false;
}
