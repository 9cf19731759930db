// The two controls of the knob panel: a film-strip knob and a splash screen.
#pragma once

#include "CView.h"

// How a knob follows the mouse while it is dragged (AEffGUIEditor::setKnobMode).
enum CKnobMode : int {
    kCircularMode = 0,         // the value follows the pointer's angle round the centre
    kRelativCircularMode = 1,  // the value follows the change of that angle
    kLinearMode = 2,           // the value follows straight-line movement: right or up raises it
};

// A knob drawn as one frame of a vertical film strip: frame index
// round(value * (subPixmaps - 1)), always inside the strip. A drag sends
// the editor beginEdit at the grab, valueChanged to the listener for every
// move that changes the value, and endEdit at the release; a click with
// Control held sets the default value as one gesture.
class CAnimKnob : public CControl {
public:
    CAnimKnob(const CRect& size, CControlListener* listener, std::int32_t tag,
              std::int32_t subPixmaps, CCoord heightOfOneImage, CBitmap* background,
              const CPoint& offset);

    void draw(CDrawContext* context) override;
    bool onMouseDown(const CPoint& where, int buttons) override;
    void onMouseMoved(const CPoint& where, int buttons) override;
    void onMouseUp(const CPoint& where, int buttons) override;
    void onMouseCancel(bool notify) override;

    int getFrameIndex() const;
    std::int32_t getNumSubPixmaps() const { return subPixmaps; }
    CCoord getHeightOfOneImage() const { return heightOfOneImage; }
    bool isTracking() const { return tracking; }

    // Pixels of straight-line travel from 0 to 1 in linear mode.
    static constexpr float kLinearRange = 200.0f;

private:
    float valueAt(const CPoint& where);
    double angleAt(const CPoint& where) const;
    void changeValue(float newValue);

    std::int32_t subPixmaps;
    CCoord heightOfOneImage;
    CPoint offset;
    bool tracking = false;
    int trackingMode = kLinearMode;
    CPoint firstPoint;
    float entryValue = 0.0f;
    double lastAngle = 0.0;
};

// A click in its area shows its image over the display rectangle as the
// frame's modal view and tells the listener; the next click anywhere takes
// the image away again and tells the listener once more. Value 1 while shown.
class CSplashScreen : public CControl {
public:
    CSplashScreen(const CRect& size, CControlListener* listener, std::int32_t tag,
                  CBitmap* background, const CRect& toDisplay, const CPoint& offset);

    void draw(CDrawContext* context) override;
    bool onMouseDown(const CPoint& where, int buttons) override;
    CRect getVisibleSize() const override;
    bool isShown() const { return getValue() > 0.5f; }
    const CRect& getDisplaySize() const { return toDisplay; }

private:
    CRect toDisplay;
    CPoint offset;
};
