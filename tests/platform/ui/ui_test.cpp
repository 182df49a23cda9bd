/*
 * Builds widgets in a bare runtime, feeds them input frame by frame and checks where they lie,
 * what the pointer hits, which events arrive in which order, and how focus, sliders, scrolling and
 * layout respond. Ui carries the hand-written path: a test fills a FrameInput, a tick lets the
 * event system fetch it through the input source, and the resulting events reach widgets and the
 * Recorder. Input must therefore be set before the tick that should see it. Rectangle and scale
 * tests call RectTransform and Canvas directly, and the last test goes through the runtime's
 * scripted input instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/event_system.h"
#include "platform/ui/events.h"
#include "platform/ui/sprites.h"

using namespace quellmir;
using namespace quellmir::platform;
using namespace quellmir::platform::ui;
namespace b = quellmir::platform::ui::build;

namespace {

// A runtime whose event system reads a frame of input the test writes before each tick.
struct Ui {
    Runtime rt;
    FrameInput in;
    Object* canvas = nullptr;

    // The scope opened here ends with the constructor, so tests open their own before building
    // widgets. The input source captures this and hands out a copy of in at each call; a Ui must
    // stay where it was built, since a copy or move would leave the source reading the old one.
    Ui() {
        Runtime::Scope s(rt);
        canvas = &b::canvas(rt, "Canvas");
        rt.service<EventSystem>().set_input_source([this](Runtime&) { return in; });
    }
    EventSystem& es() { return rt.service<EventSystem>(); }
    // Text, key flags and scroll last for one tick and are cleared after it. Pointers are left
    // alone, so a held button stays held and a resting mouse stays put until the test writes them
    // again.
    void tick() {
        rt.tick(1.0 / 60);
        in.text.clear();
        in.backspace = in.submit = in.cancel = false;
        in.scroll = 0;
    }
    // Replaces the whole pointer list, which drops any touches, and runs one tick. A press and its
    // release thus need two calls.
    void mouse(Vec2 p, bool pressed) {
        in.pointers = {{kMousePointer, p, pressed}};
        tick();
    }
    // Press at a, move to b in steps, release at b.
    void drag(Vec2 a, Vec2 bpos, int steps = 4) {
        // The first call hovers without pressing, so entering a widget is seen before the press.
        // The release repeats the position of the last step and adds no movement of its own. The
        // float cast matters: i / steps in integers would be 0 until the last step.
        mouse(a, false);
        mouse(a, true);
        for (int i = 1; i <= steps; ++i) mouse(a + (bpos - a) * (float(i) / steps), true);
        mouse(bpos, false);
    }
};

// Records every event a widget receives as "name:Event".
struct Recorder {
    std::vector<std::string> log;
    // The handlers keep a copy of the object's name but a pointer to this recorder, so the
    // recorder must not be moved while watched objects can still receive events.
    void watch(Object& o) {
        auto& t = o.add<EventTrigger>();
        for (PointerEvent e : {kPointerEnter, kPointerExit, kPointerDown, kPointerUp, kPointerClick,
                               kBeginDrag, kDrag, kDrop, kEndDrag})
            t.add(e, [this, e, name = o.name](PointerEventData&) {
                log.push_back(name + ":" + pointer_event_name(e));
            });
    }
    // The log without repeated drags, so sequences read clearly.
    std::vector<std::string> squashed() const {
        // Only neighbouring repeats are merged. A drag, an exit and another drag stay three
        // entries, which lets a test see where the exit fell among the drags.
        std::vector<std::string> out;
        for (auto& s : log)
            if (out.empty() || out.back() != s) out.push_back(s);
        return out;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry

TEST(UiRect, AnchorsPivotPositionAndSize) {
    Rect parent{{0, 0}, {200, 100}};
    // Anchors pick points on the parent, size_delta is added to the span between them, and the
    // pivot is the point of the rectangle that anchored_position moves; y grows upwards. For
    // "right edge" the anchor is (200, 50), the offset takes the pivot to (190, 50), and a 40 by
    // 40 box with its pivot at the middle of its right side covers 150..190 by 30..70. For
    // "stretch inset" the span of 200 less 20 leaves 180, centred as 10..190.
    struct Case {
        const char* name;
        Vec2 amin, amax, pivot, pos, size;
        Rect want;
    } cases[] = {
        {"centre fixed", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {20, 10}, {{90, 45}, {110, 55}}},
        {"top left pivot", {0, 1}, {0, 1}, {0, 1}, {5, -5}, {20, 10}, {{5, 85}, {25, 95}}},
        {"stretch full", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {{0, 0}, {200, 100}}},
        {"stretch inset", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -10}, {{10, 5}, {190, 95}}},
        {"bottom strip", {0, 0}, {1, 0}, {0.5f, 0}, {0, 10}, {0, 30}, {{0, 10}, {200, 40}}},
        {"right edge", {1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {-10, 0}, {40, 40}, {{150, 30}, {190, 70}}},
    };
    for (auto& c : cases) {
        RectTransform t;
        t.anchor_min = c.amin;
        t.anchor_max = c.amax;
        t.pivot = c.pivot;
        t.anchored_position = c.pos;
        t.size_delta = c.size;
        EXPECT_EQ(t.rect_in(parent), c.want) << c.name;
    }
}

TEST(UiRect, CanvasScaleFollowsTheScreen) {
    Canvas c;  // reference 1280 x 720, match 0.5
    // Match 0 follows the width, 1 the height. At 2560 x 720 the ratios are 2 and 1, and halfway
    // between gives the square root of 2, not 1.5: the blend is geometric, so doubling one side
    // and halving the other cancel out.
    struct Case {
        Vec2 screen;
        float match, want;
    } cases[] = {
        {{1280, 720}, 0.5f, 1.0f}, {{2560, 1440}, 0.5f, 2.0f}, {{640, 360}, 0.5f, 0.5f},
        {{2560, 720}, 0.0f, 2.0f}, {{2560, 720}, 1.0f, 1.0f},  {{2560, 720}, 0.5f, 1.41421356f},
        {{0, 0}, 0.5f, 1.0f},  // a window minimised to nothing must not divide by zero
    };
    for (auto& k : cases) {
        c.match_width_or_height = k.match;
        EXPECT_NEAR(c.scale_factor(k.screen), k.want, 1e-4f) << k.screen.x << "x" << k.screen.y;
    }
}

TEST(UiRect, ScreenRectScalesWithTheCanvasAndSetScreenPositionInverts) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    Image& img = b::image(*ui.canvas, "Img");
    b::fixed(img.object(), b::kTopRight, {-10, -10}, {100, 50});
    // In canvas units the screen is 1280 x 720 here, so the image spans 1170..1270 by 660..710;
    // doubling that gives the pixels expected below.
    auto r = screen_rect(img.object(), {2560, 1440});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Rect{{2340, 1320}, {2540, 1420}}));  // scale 2

    // The target is in screen pixels, so the call has to undo the canvas scale of 2 as well as the
    // anchor offset. The screen size must match the one used for reading back.
    set_screen_position(img.object(), {500, 400}, {2560, 1440});
    auto r2 = screen_rect(img.object(), {2560, 1440});
    ASSERT_TRUE(r2);
    EXPECT_NEAR(r2->max.x, 500, 1e-3);  // pivot at the top right lands on the point
    EXPECT_NEAR(r2->max.y, 400, 1e-3);
}

TEST(UiRect, WorldCanvasFacingTheCameraReadsLeftToRight) {
    Runtime rt;
    Runtime::Scope s(rt);
    Object& c = b::canvas(rt, "Bar", RenderMode::WorldSpace);
    c.get<Canvas>()->world_units_per_unit = 0.01f;
    rect_of(c).size_delta = {100, 20};
    c.set_local_position({0, 2, 0});
    Vec3 camera{0, 2, -10};
    // The camera stands level with the canvas and straight along Z, so the turn is about the
    // vertical axis alone and the corners can be compared by plain x and y.
    c.look_at(camera);
    auto k = world_corners(c);
    // The camera looks along +Z; its right is +X. The canvas's left edge must be on the left.
    EXPECT_LT(k[0].x, k[3].x);
    // Corner 0 is at the lower left, 1 is above it and 3 is on the right side. 100 units at 0.01
    // make a width of 1, and 20 units a height of 0.2.
    EXPECT_NEAR(k[3].x - k[0].x, 1.0f, 1e-4);
    EXPECT_NEAR(k[1].y - k[0].y, 0.2f, 1e-4);
}

// ---------------------------------------------------------------------------------------------
// Hit testing

TEST(UiHitTest, TopmostFirst) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    Object& canvas = *ui.canvas;
    Image& back = b::image(canvas, "Back");  // whole screen
    Image& a = b::image(canvas, "A");
    b::fixed(a.object(), b::kBottomLeft, {0, 0}, {200, 200});  // 0..200
    Image& over = b::image(canvas, "Over");
    b::fixed(over.object(), b::kBottomLeft, {100, 100}, {100, 100});  // 100..200
    Image& ghost = b::image(canvas, "Ghost");
    b::fixed(ghost.object(), b::kBottomLeft, {100, 100}, {300, 300});
    // Ghost covers 100..400 and comes after Over, so it would win at (160, 160) and (200, 200) if
    // it caught the pointer.
    ghost.raycast_target = false;
    Object& label = b::text(a.object(), "Label", "x").object();  // texts let pointers through

    Object& top_canvas = b::canvas(ui.rt, "Top");
    // The sort order has to beat creation order: Under fills the same rectangle as Popup on a
    // canvas made later, yet (600, 600) must find Popup.
    top_canvas.get<Canvas>()->sort_order = 5;
    Image& popup = b::image(top_canvas, "Popup");
    b::fixed(popup.object(), b::kBottomLeft, {600, 600}, {100, 100});

    Object& late_canvas = b::canvas(ui.rt, "Late");  // created last but sorted below "Top"
    Image& under = b::image(late_canvas, "Under");
    b::fixed(under.object(), b::kBottomLeft, {600, 600}, {100, 100});

    // A mask clips its children for the pointer too.
    Image& view = b::image(canvas, "View");
    b::fixed(view.object(), b::kBottomLeft, {1000, 100}, {100, 100});
    view.object().add<Mask>();
    view.raycast_target = false;
    Image& row = b::image(view.object(), "Row");
    b::fixed(row.object(), b::kBottomLeft, {0, 50}, {100, 200});  // y 150..350: pokes out above the view

    Image& hidden = b::image(canvas, "Hidden");
    // An image with no rectangle set fills its parent, so while active this one would cover Back,
    // A and Over and take their hits.
    hidden.object().set_active(false);

    // A dragged image on top that lets the pointer through to the slot beneath.
    Image& drag = b::image(canvas, "DragImage");
    b::fixed(drag.object(), b::kBottomLeft, {0, 0}, {50, 50});
    drag.object().add<CanvasGroup>().blocks_raycasts = false;
    // The icon is a raycast target in its own right and fills its parent. The point (20, 20)
    // reaches A only because the group's setting holds for children too.
    b::image(drag.object(), "Icon");

    // Rectangles include their lower edges and exclude their upper ones: (600, 600) is the first
    // corner of Popup and hits it, while (200, 200) is already past A and Over and falls to Back.
    // Neighbouring widgets thus never both claim a shared edge.
    struct Case {
        Vec2 p;
        Object* want;
    } cases[] = {
        {{50, 50}, &a.object()},
        {{20, 20}, &a.object()},
        {{160, 160}, &over.object()},
        {{199.9f, 199.9f}, &over.object()},
        {{200, 200}, &back.object()},
        {{600, 600}, &popup.object()},
        {{1050, 160}, &row.object()},
        {{1050, 120}, &back.object()},  // the view itself lets the pointer through
        {{1050, 250}, &back.object()},  // the row's part above the mask is not there
    };
    (void)label;
    for (auto& c : cases) EXPECT_EQ(ui.es().hit_test(c.p), c.want) << c.p.x << "," << c.p.y;
    (void)under;

    // With the full-screen image off nothing lies under (700, 300), and the hit test answers null
    // instead of falling back to the canvas.
    back.object().set_active(false);
    EXPECT_EQ(ui.es().hit_test({700, 300}), nullptr);
}

TEST(UiHitTest, PointerOverInterfaceFollowsTheMouse) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    Image& panel = b::image(*ui.canvas, "Panel");
    b::fixed(panel.object(), b::kBottomLeft, {0, 0}, {200, 200});
    ui.mouse({50, 50}, false);
    EXPECT_TRUE(ui.es().is_pointer_over_ui());
    ui.mouse({500, 500}, false);
    EXPECT_FALSE(ui.es().is_pointer_over_ui());
    EXPECT_FALSE(ui.es().is_pointer_over_ui(3));  // no such touch
    // Written by hand because mouse() would leave out the touch. Mouse and finger are in different
    // places, so the checks below show that the call without an id answers for the mouse alone,
    // and the "any" form for both.
    ui.in.pointers = {{kMousePointer, {500, 500}, false}, {3, {60, 60}, true}};
    ui.tick();
    EXPECT_FALSE(ui.es().is_pointer_over_ui());
    EXPECT_TRUE(ui.es().is_pointer_over_ui(3));
    EXPECT_TRUE(ui.es().is_any_pointer_over_ui());
}

// ---------------------------------------------------------------------------------------------
// Events

TEST(UiEvents, ClickOnALabelReachesTheButtonOnlyWhenReleasedOverIt) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    Button& btn = b::button(*ui.canvas, "Btn", "Go");
    b::fixed(btn.object(), b::kBottomLeft, {100, 100}, {100, 100});
    int clicks = 0;
    btn.add_listener([&] { ++clicks; });

    ui.mouse({150, 150}, false);  // on the label, which lets the pointer through to the button
    ui.mouse({150, 150}, true);
    // Read between press and release: the state changes on the press, while the click has to wait
    // for the release.
    EXPECT_EQ(btn.state(), Button::State::Pressed);
    ui.mouse({150, 150}, false);
    EXPECT_EQ(clicks, 1);

    ui.mouse({150, 150}, true);  // press, slide off, release elsewhere: no click
    ui.mouse({400, 400}, true);
    ui.mouse({400, 400}, false);
    EXPECT_EQ(clicks, 1);

    btn.interactable = false;  // still catches the pointer, but does nothing
    ui.mouse({150, 150}, true);
    ui.mouse({150, 150}, false);
    EXPECT_EQ(clicks, 1);
    // A disabled button still counts as interface under the pointer, so a game asking this
    // question will not take the click as meant for the world behind it.
    EXPECT_TRUE(ui.es().is_pointer_over_ui());
}

TEST(UiEvents, DragGestureOrderWithDropBeforeEndDrag) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    Recorder rec;
    Image& a = b::image(*ui.canvas, "A");
    b::fixed(a.object(), b::kBottomLeft, {100, 100}, {200, 100});  // x 100..300
    Image& bimg = b::image(*ui.canvas, "B");
    b::fixed(bimg.object(), b::kBottomLeft, {400, 100}, {100, 100});
    // Each slot view's highlight is a child image: hovering it counts as hovering the view.
    Image& hl = b::image(bimg.object(), "Highlight");
    (void)hl;
    rec.watch(a.object());
    rec.watch(bimg.object());

    ui.drag({150, 150}, {450, 150});  // steps at 225 (in A), 300, 375 (between the two) and 450 (in B)
    // At 300 the pointer is just past A, whose right edge is excluded, so the exit precedes that
    // tick's drag. A goes on receiving drags wherever the pointer is, because it took the press.
    // On release A gets its up first, then B the drop, then A the end, so a drop handler runs
    // while the drag is still open. There is no click, as the release is not over A.
    std::vector<std::string> want = {
        "A:OnPointerEnter", "A:OnPointerDown", "A:OnBeginDrag", "A:OnDrag", "A:OnPointerExit", "A:OnDrag",
        "B:OnPointerEnter", "A:OnDrag",        "A:OnPointerUp", "B:OnDrop", "A:OnEndDrag",
    };
    EXPECT_EQ(rec.squashed(), want);
}

TEST(UiEvents, SmallMovesDoNotDragAndAReleaseOverNothingDropsNowhere) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    Recorder rec;
    Image& a = b::image(*ui.canvas, "A");
    b::fixed(a.object(), b::kBottomLeft, {100, 100}, {100, 100});
    rec.watch(a.object());

    ui.drag({150, 150}, {155, 150});  // under the 10 px threshold: a click
    std::vector<std::string> click = {"A:OnPointerEnter", "A:OnPointerDown", "A:OnPointerUp",
                                      "A:OnPointerClick"};
    EXPECT_EQ(rec.squashed(), click);

    // Only the log is cleared, not the hover. The mouse still rests on A after the first drag,
    // which is why the next sequence starts with the press and has no enter.
    rec.log.clear();
    ui.drag({150, 150}, {750, 550});  // leaves A at the first step, ends over nothing
    // The first step jumps 150 px across and 100 up, leaving A in the same tick that starts the
    // drag; the exit is sent first. The end of the drag still reaches A although nothing took a
    // drop.
    std::vector<std::string> lost = {"A:OnPointerDown", "A:OnPointerExit", "A:OnBeginDrag",
                                     "A:OnDrag",        "A:OnPointerUp",   "A:OnEndDrag"};
    EXPECT_EQ(rec.squashed(), lost);
}

TEST(UiEvents, TwoTouchesAreTwoIndependentPointers) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    Recorder rec;
    Image& l = b::image(*ui.canvas, "L");
    b::fixed(l.object(), b::kBottomLeft, {100, 100}, {150, 150});
    Image& r = b::image(*ui.canvas, "R");
    // On the 1280 wide screen this puts R at x 1030..1180, under the finger at 1100.
    b::fixed(r.object(), b::kBottomRight, {-100, 100}, {150, 150});
    rec.watch(l.object());
    rec.watch(r.object());
    ui.in.pointers = {{0, {150, 150}, true}, {1, {1100, 150}, true}};
    ui.tick();
    // Finger 1 lifts; finger 0 is gone without a release (cancelled): no click for it.
    ui.in.pointers = {{1, {1100, 150}, false}};
    ui.tick();
    ui.in.pointers = {};
    ui.tick();
    // A lifted finger gives up and click, a vanished one up and exit without a click. The lifted
    // finger keeps its hover for the tick that reports the release, so R's exit comes last. The
    // raw log is compared, so a repeated event would fail the test too.
    std::vector<std::string> want = {"L:OnPointerEnter", "L:OnPointerDown", "R:OnPointerEnter",
                                     "R:OnPointerDown",  "R:OnPointerUp",   "R:OnPointerClick",
                                     "L:OnPointerUp",    "L:OnPointerExit", "R:OnPointerExit"};
    EXPECT_EQ(rec.log, want);
}

TEST(UiEvents, AThrowingHandlerIsLoggedAndTheRestStillRun) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    log::Capture cap;
    log::set_quiet(true);
    Image& a = b::image(*ui.canvas, "A");
    auto& t = a.object().add<EventTrigger>();
    int later = 0;
    t.add(kPointerDown, [](PointerEventData&) { throw std::runtime_error("boom"); });
    // Added after the throwing handler for the same event on the same object, so it runs only if
    // the exception is caught around each handler and not around the whole dispatch.
    a.object().add<EventTrigger>().add(kPointerDown, [&](PointerEventData&) { ++later; });
    ui.mouse({10, 10}, true);
    EXPECT_EQ(later, 1);
    EXPECT_TRUE(cap.contains("ui: a OnPointerDown handler on 'A' failed: boom"));
    // The quiet setting outlives the test and has to be put back. The checks above are EXPECT,
    // which carry on after a failure; an ASSERT would return before this line.
    log::set_quiet(false);
}

// ---------------------------------------------------------------------------------------------
// Focus and typing

TEST(UiInputField, FocusTypingSubmitAndEndOfEdit) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    InputField& f = b::input_field(*ui.canvas, "Chat", "say something");
    b::fixed(f.object(), b::kBottomLeft, {200, 20}, {400, 40});
    // The two lists tell the endings apart: submit fires both callbacks, while a press elsewhere
    // or a cancel fires only on_end_edit. The counts below rise to 3 for ended but stay at 1 for
    // submitted.
    std::vector<std::string> submitted, ended;
    f.on_submit.push_back([&](const std::string& t) { submitted.push_back(t); });
    f.on_end_edit.push_back([&](const std::string& t) { ended.push_back(t); });

    ui.in.text = "x";  // typing with no focus goes nowhere
    ui.tick();
    EXPECT_EQ(f.text, "");
    EXPECT_FALSE(f.is_being_edited());

    ui.mouse({300, 40}, true);
    ui.mouse({300, 40}, false);
    EXPECT_TRUE(f.is_being_edited());
    ui.in.text = "hé!";
    ui.tick();
    // One flag removes one character, and tick() clears it, so each further backspace has to be
    // set again.
    ui.in.backspace = true;
    ui.tick();
    EXPECT_EQ(f.text, "hé");
    ui.in.backspace = true;  // removes the whole two-byte é
    ui.tick();
    EXPECT_EQ(f.text, "h");
    // The field's own string and the Text that shows it are separate; both must follow an edit,
    // and the placeholder must give way once there is something to show.
    EXPECT_EQ(f.text_component.get_component<Text>()->text, "h");
    EXPECT_FALSE(f.placeholder->active_self());

    ui.in.submit = true;
    ui.tick();
    EXPECT_EQ(submitted, std::vector<std::string>{"h"});
    EXPECT_EQ(ended, std::vector<std::string>{"h"});
    EXPECT_FALSE(f.is_being_edited());

    f.activate();  // as the chat does when Return comes
    EXPECT_TRUE(f.is_being_edited());
    ui.mouse({900, 500}, true);  // a press elsewhere ends the edit without a submit
    EXPECT_FALSE(f.is_being_edited());
    EXPECT_EQ(submitted.size(), 1u);
    EXPECT_EQ(ended.size(), 2u);

    f.activate();
    ui.in.cancel = true;
    ui.tick();
    EXPECT_FALSE(f.is_being_edited());
    EXPECT_EQ(ended.size(), 3u);
}

TEST(UiInputField, CharacterLimitCountsCodePoints) {
    Runtime rt;
    Runtime::Scope s(rt);
    Object& c = b::canvas(rt, "C");
    InputField& f = b::input_field(c, "F");
    f.character_limit = 3;
    f.insert("aé");
    // Two of the three places are taken, so only the ñ goes in and the rest is cut off; the insert
    // is shortened, not refused. The result is 3 code points but 5 bytes in UTF-8.
    f.insert("ñz!");
    EXPECT_EQ(f.text, "aéñ");
}

TEST(UiInputField, ByteLimitKeepsWholeCharacters) {
    Runtime rt;
    Runtime::Scope s(rt);
    Object& c = b::canvas(rt, "C");
    InputField& f = b::input_field(c, "F");
    f.byte_limit = 6;
    f.insert("ab\xe2\x82\xac");  // 5 bytes
    // The z alone would bring the text to 6 bytes and fit, but it stays out as well: inserting
    // stops at the first character that does not fit, so no text appears with a gap in its middle.
    // The same z goes in when it comes by itself.
    f.insert("\xc3\xa9z");        // é would make 7
    EXPECT_EQ(f.text, "ab\xe2\x82\xac");
    f.insert("z");
    EXPECT_EQ(f.text, "ab\xe2\x82\xacz");
    f.insert(std::string(1 << 20, 'x'));  // a pasted megabyte
    EXPECT_EQ(f.text, "ab\xe2\x82\xacz");
}

TEST(UiInputField, DestroyingTheFocusedFieldDropsTheFocus) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    InputField& f = b::input_field(*ui.canvas, "F");
    int ended = 0;
    f.on_end_edit.push_back([&](const std::string&) { ++ended; });
    f.activate();
    ui.rt.destroy(&f.object());
    ui.tick();
    // The focus is cleared instead of being left on a dead object, and without on_end_edit, so
    // listeners are not called on behalf of a field that has been destroyed.
    EXPECT_EQ(ui.es().focused(), nullptr);
    EXPECT_EQ(ended, 0);
    ui.in.text = "late";
    ui.tick();  // no crash typing into a field that is gone
}

// ---------------------------------------------------------------------------------------------
// Sliders and scroll views

TEST(UiSlider, DragSetsTheValueAndFixedBarsLetThePointerThrough) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    Button& behind = b::button(*ui.canvas, "Behind");
    b::fixed(behind.object(), b::kBottomLeft, {0, 0}, {400, 400});
    int clicks = 0;
    behind.add_listener([&] { ++clicks; });

    // The last argument lets the player drag this slider. The HP bar below leaves it out and only
    // displays a value.
    Slider& sound = b::slider(*ui.canvas, "Sound", 1, {0, 1, 0, 1}, {0, 0, 0, 1}, true);
    b::fixed(sound.object(), b::kBottomLeft, {100, 300}, {200, 20});  // x 0..200
    std::vector<float> seen;
    sound.on_value_changed.push_back([&](float v) { seen.push_back(v); });
    Slider& hp = b::slider(*ui.canvas, "HP", 0.5f, {1, 0, 0, 1}, {0, 0, 0, 1});
    b::fixed(hp.object(), b::kBottomLeft, {100, 100}, {200, 20});

    // The bar starts at x 100 and is 200 wide, so a press at 150 gives (150 - 100) / 200 = 0.25 at
    // once, without any movement.
    ui.mouse({150, 310}, true);
    ui.mouse({-30, 310}, true);  // beyond the left end clamps to 0
    ui.mouse({-30, 310}, false);
    EXPECT_FLOAT_EQ(sound.value, 0);
    // Two reports, for the press and for the move to the left end; the release at the same place
    // changes nothing and must not add a third.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FLOAT_EQ(seen[0], 0.25f);
    EXPECT_FLOAT_EQ(seen[1], 0.0f);
    EXPECT_EQ(clicks, 0);

    ui.mouse({150, 110}, true);  // the health bar is not draggable: the button behind gets it
    ui.mouse({150, 110}, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_FLOAT_EQ(hp.value, 0.5f);

    hp.value = 0.75f;  // written directly, shown at the next layout pass
    ui.tick();
    EXPECT_FLOAT_EQ(rect_of(*hp.fill.get()).anchor_max.x, 0.75f);
    log::Capture cap;
    log::set_quiet(true);
    // A NaN is refused with one log line and the old value stays. Let through, it would end up in
    // the fill's anchor, which is taken from the value.
    hp.set_value(std::nanf(""));
    log::set_quiet(false);
    EXPECT_FLOAT_EQ(hp.value, 0.75f);
    EXPECT_EQ(cap.lines().size(), 1u);
}

TEST(UiScrollView, ScrollsWithinItsContentOnly) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    ScrollView& v = b::scroll_view(*ui.canvas, "Rooms", {0, 0, 0, 0.5f});
    b::fixed(v.object(), b::kBottomLeft, {0, 0}, {300, 200});
    auto& list = v.content->add<VerticalLayoutGroup>();
    list.fit_content = true;
    for (int i = 0; i < 10; ++i)
        b::fixed(b::button(*v.content.get(), "Row" + std::to_string(i)).object(), b::kTopLeft, {0, 0},
                 {0, 50});
    // The rows get their places in the layout pass, so positions and hits mean nothing before this
    // tick. Position 1 is the top of the list and 0 the bottom.
    ui.tick();
    EXPECT_FLOAT_EQ(v.vertical_normalized_position(ui.es().screen_size()), 1.0f);
    EXPECT_EQ(ui.es().hit_test({10, 190})->name, "Row0");

    // The wheel needs a pointer over the view to know what to scroll.
    ui.in.pointers = {{kMousePointer, {150, 100}, false}};
    ui.in.scroll = -10;  // towards the user: down, by more than there is
    ui.tick();
    // This tick carries no scroll, since the flag was cleared after the last one; the offset has
    // to hold still at its limit.
    ui.tick();
    EXPECT_FLOAT_EQ(v.offset.y, 300);  // 500 of rows in a 200 view
    EXPECT_FLOAT_EQ(v.vertical_normalized_position(ui.es().screen_size()), 0.0f);
    EXPECT_EQ(ui.es().hit_test({10, 10})->name, "Row9");
    // At offset 300 Row4 lies at y 250..300, right on this point, so only the clipping keeps it
    // from being hit.
    EXPECT_EQ(ui.es().hit_test({10, 250}), nullptr);  // rows above the view are clipped

    // Dragging a row scrolls the view and cancels the row's click.
    int clicks = 0;
    v.content->child(9)->get<Button>()->add_listener([&] { ++clicks; });
    ui.drag({100, 20}, {100, 120});
    EXPECT_FLOAT_EQ(v.offset.y, 300);  // already at the bottom: content cannot go further up
    // The content follows the pointer: 100 px down takes the offset from 300 to 200.
    ui.drag({100, 120}, {100, 20});
    EXPECT_FLOAT_EQ(v.offset.y, 200);
    EXPECT_EQ(clicks, 0);
}

// ---------------------------------------------------------------------------------------------
// Layout of clones

TEST(UiLayout, ClonesLineUpInListsAndGrids) {
    Ui ui;
    Runtime::Scope s(ui.rt);
    Object& list = b::node(*ui.canvas, "List");
    b::fixed(list, b::kTopLeft, {0, 0}, {300, 0});
    auto& v = list.add<VerticalLayoutGroup>();
    v.padding = {5, 5, 10, 10};
    v.spacing = 4;
    v.fit_content = true;
    // The row template lives inside the container, inactive, as authored content often does.
    Image& tmpl = b::image(list, "Row");
    b::fixed(tmpl.object(), b::kTopLeft, {0, 0}, {100, 30});
    tmpl.object().set_active(false);
    // A clone copies the template's inactive state and has to be switched on. The template stays
    // child 0 but takes no room in the list, so the clones are children 1 to 3.
    for (int i = 0; i < 3; ++i) ui.rt.clone(tmpl.object(), &list).set_active(true);
    ui.rt.destroy(list.child(2));  // leaving this frame: takes no place once gone
    ui.tick();
    // An ASSERT, because the lines below dereference children 1 and 2. What remains is the
    // template and the first and third clones.
    ASSERT_EQ(list.child_count(), 3u);
    auto r0 = *screen_rect(*list.child(1), {1280, 720});
    auto r1 = *screen_rect(*list.child(2), {1280, 720});
    // The list hangs from the top at 720: less 10 of padding the first row starts at 710 and ends
    // at 680, and 4 of spacing puts the next at 676. The rows are stretched to the list's 300 less
    // 5 on each side, whatever width the template had.
    EXPECT_EQ(r0, (Rect{{5, 680}, {295, 710}}));
    EXPECT_EQ(r1, (Rect{{5, 646}, {295, 676}}));
    EXPECT_FLOAT_EQ(screen_rect(list, {1280, 720})->height(), 10 + 30 + 4 + 30 + 10);

    Object& grid = b::node(*ui.canvas, "Bag");
    b::fixed(grid, b::kBottomLeft, {0, 0}, {230, 0});
    auto& g = grid.add<GridLayoutGroup>();
    g.cell_size = {70, 70};
    g.spacing = {10, 10};
    g.fit_content = true;
    // 230 is just wide enough for three cells and two gaps, 3 * 70 + 2 * 10, so seven slots make
    // rows of 3, 3 and 1.
    for (int i = 0; i < 7; ++i) b::image(grid, "Slot" + std::to_string(i));
    ui.tick();
    auto cell = [&](int i) { return *screen_rect(*grid.child(static_cast<size_t>(i)), {1280, 720}); };
    // The grid is pinned at its bottom and grows upwards to fit, so cells are measured from the
    // top edge it ends up with. One step is 70 + 10: slot 3 wraps to the left with its lower edge
    // at 70 + 80 = 150 below the top.
    float top = screen_rect(grid, {1280, 720})->max.y;
    EXPECT_FLOAT_EQ(screen_rect(grid, {1280, 720})->height(), 3 * 70 + 2 * 10);  // 3 per row, 3 rows
    EXPECT_EQ(cell(0).min, Vec2(0, top - 70));
    EXPECT_EQ(cell(2).min, Vec2(160, top - 70));
    EXPECT_EQ(cell(3).min, Vec2(0, top - 150));
    EXPECT_EQ(cell(6).min, Vec2(0, top - 230));
}

TEST(UiSprites, NamesFirstRendererDataLater) {
    Sprites sp;
    sp.ensure("icon_wood");
    EXPECT_TRUE(sp.has("icon_wood"));
    // A texture of -1 marks a sprite that content has named but that has no renderer data yet;
    // has() already answers true for it.
    EXPECT_EQ(sp.find("icon_wood")->texture, -1);
    sp.define("icon_wood", SpriteInfo{3, {0, 0, 0.5f, 0.5f}, {64, 64}});
    sp.ensure("icon_wood");  // content naming it again keeps what the renderer filled in
    EXPECT_EQ(sp.find("icon_wood")->texture, 3);
    EXPECT_FALSE(sp.has("icon_stone"));
}

// ---------------------------------------------------------------------------------------------
// Through the runtime's input service, as games and scripts drive it

#include "platform/input/input.h"
#include "platform/input/scripted_input.h"

TEST(UiScriptedInput, ClicksTouchDragsAndTypingReachTheWidgets) {
    using input::Key;
    using input::MouseButton;
    Runtime rt;
    Runtime::Scope s(rt);
    auto& dev = rt.service<input::Input>().use_scripted();
    Object& canvas = b::canvas(rt, "Canvas");
    Button& btn = b::button(canvas, "Btn");
    b::fixed(btn.object(), b::kBottomLeft, {0, 0}, {100, 100});
    int clicks = 0;
    btn.add_listener([&] { ++clicks; });
    InputField& f = b::input_field(canvas, "Field");
    b::fixed(f.object(), b::kTopLeft, {0, 0}, {300, 40});
    Recorder rec;
    Image& a = b::image(canvas, "A");
    b::fixed(a.object(), b::kBottomRight, {0, 0}, {100, 100});
    rec.watch(a.object());
    auto tick = [&] { rt.tick(1.0 / 60); };

    dev.move_pointer({50, 50});
    // Both changes fall between two ticks, so comparing only the button's final state would miss
    // the click. The press and release that follow take the slower way, one tick each.
    dev.click(MouseButton::Left);  // down and up before one tick
    tick();
    EXPECT_EQ(clicks, 1);
    dev.press(MouseButton::Left);
    tick();
    dev.release(MouseButton::Left);
    tick();
    EXPECT_EQ(clicks, 2);

    dev.move_pointer({100, 700});
    dev.click(MouseButton::Left);
    tick();
    EXPECT_TRUE(f.is_being_edited());
    // Shift is held for the H and let go before the I, giving "Hi". The space, the 2 and the
    // backspace that removes it again leave "Hi ".
    dev.press(Key::Shift);
    dev.tap(Key::H);
    tick();
    dev.release(Key::Shift);
    dev.tap(Key::I);
    tick();
    dev.tap(Key::Space);
    tick();
    dev.tap(Key::Digit2);
    tick();
    dev.tap(Key::Backspace);
    tick();
    EXPECT_EQ(f.text, "Hi ");
    dev.tap(Key::Return);
    tick();
    EXPECT_FALSE(f.is_being_edited());

    // The mouse is taken away so that it cannot add events of its own to the touch sequence.
    dev.remove_pointer();
    dev.touch_down(4, {1230, 50});
    tick();
    dev.touch_move(4, {1100, 50});
    tick();
    dev.touch_move(4, {1250, 60});
    tick();
    dev.touch_up(4);
    tick();
    // A released touch still hovers during the tick that reports it; this extra tick brings out
    // the final exit.
    tick();
    // Dragged out and back: released over the widget that took the press, so it is a click too.
    std::vector<std::string> want = {"A:OnPointerEnter", "A:OnPointerDown", "A:OnPointerExit",
                                     "A:OnBeginDrag",    "A:OnDrag",        "A:OnPointerEnter",
                                     "A:OnDrag",         "A:OnPointerUp",   "A:OnPointerClick",
                                     "A:OnDrop",         "A:OnEndDrag",     "A:OnPointerExit"};
    // A covers x 1180..1280, so the finger goes out at 1100 and back in at 1250. Each move has its
    // own tick and gives one drag, so the log needs no squashing.
    EXPECT_EQ(rec.log, want);
}
