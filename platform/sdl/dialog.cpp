// Dialogs on Linux: a GTK 3 window laid out from the template generated out of resources/zelk.rc, its
// dialog units turned into pixels with the dialog font's average character width and height as
// Windows does. The keyboard is handled here as a Win32 dialog handles it, so the procedure sees the
// same commands on both platforms; GTK's own handling is left to arrows and Space.
#include "platform/dialog.h"

#include "platform/sdl/dialog_template.h"
#include "platform/sdl/embedded_resources.h"
#include "platform/sdl/quit_signals.h"
#include "platform/sdl/sdl_video.h"
#include "platform/sdl/window_icon.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace plat {
struct DialogRun;
}

struct plat::DialogObject {
    enum class Kind { dialog, pushButton, listBox, other };
    Kind kind = Kind::other;
    int id = -1;
    uint32_t style = 0;
    GtkWidget* widget = nullptr;  // what takes the focus: the button, the list's tree view
    GtkListStore* rows = nullptr;
    plat::DialogRun* run = nullptr;
};

namespace plat {

// One modal dialog while dialogBox runs it.
struct DialogRun {
    DialogObject self;
    std::vector<std::unique_ptr<DialogObject>> controls;
    DialogObject* defaultButton = nullptr;
    DialogProc procedure = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* client = nullptr;
    GMainLoop* loop = nullptr;
    bool ended = false;
    intptr_t result = 0;
    bool quiet = false;  // the procedure's own list changes notify nobody
    // The frame's top-left corner on the screen, the client area's size and the frame around it.
    int x = 0, y = 0;
    int clientWidth = 0, clientHeight = 0;
    int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
};

namespace {

constexpr uint32_t kWsVScroll = 0x00200000, kWsBorder = 0x00800000, kWsTabStop = 0x00010000;
constexpr uint32_t kBsTypeMask = 0x0F, kBsDefPushButton = 0x01, kBsGroupBox = 0x07;
constexpr uint32_t kSsTypeMask = 0x1F, kSsLeft = 0x00, kSsIcon = 0x03, kSsSunken = 0x1000;
constexpr int kIdOk = 1;

// MulDiv: a * b / c rounded half away from zero, as the dialog manager scales units.
int mulDiv(int a, int b, int c)
{
    long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

// Dialog base units of a font: the average width of the alphabet (rounded as GdiGetCharDimensions does)
// and the character height, ascent plus descent.
struct BaseUnits {
    int x = 8, y = 16;
};

BaseUnits baseUnits(GtkWidget* window, const char* family, int points)
{
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, family);
    pango_font_description_set_size(font, points * PANGO_SCALE);
    PangoLayout* layout = gtk_widget_create_pango_layout(window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    pango_layout_set_font_description(layout, font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    PangoFontMetrics* metrics = pango_context_get_metrics(pango_layout_get_context(layout), font, nullptr);
    BaseUnits units;
    units.x = (width / 26 + 1) / 2;
    units.y = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics)) +
              PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    g_object_unref(layout);
    pango_font_description_free(font);
    return units;
}

void setDialogFont(const char* family, int points)
{
    // Rows as tight as a Win32 list box's, the font the template names everywhere. A template's font
    // name is short; one that does not fit leaves GTK's own font.
    char css[256];
    const int n = std::snprintf(css, sizeof css,
                                "* { font-family: \"%s\"; font-size: %dpt; } treeview.view { padding: 0px 2px; } "
                                "button { padding: 0px; }",
                                family, points);
    if (n < 0 || static_cast<size_t>(n) >= sizeof css) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

const DialogTemplate* findTemplate(int id)
{
    for (int i = 0; i < kDialogTemplateCount; ++i)
        if (kDialogTemplates[i].id == id) return &kDialogTemplates[i];
    return nullptr;
}

// The embedded .ico file as a picture, or null.
GdkPixbuf* loadIcon(int id)
{
    for (int i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kEmbeddedResources[i];
        if (r.id != id || std::string(r.type) != "ICON") continue;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
        if (!loader) return nullptr;
        GdkPixbuf* picture = nullptr;
        if (gdk_pixbuf_loader_write(loader, r.data, r.size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
            picture = gdk_pixbuf_loader_get_pixbuf(loader);
            if (picture) g_object_ref(picture);
        }
        g_object_unref(loader);
        return picture;
    }
    return nullptr;
}

// Calls the procedure and, once it has ended the dialog, leaves the modal loop.
intptr_t deliver(DialogRun& run, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    intptr_t answer = run.procedure(&run.self, message, wParam, lParam);
    if (run.ended && run.loop) g_main_loop_quit(run.loop);
    return answer;
}

void notify(DialogObject& control, uint32_t code)
{
    deliver(*control.run, kWmCommand, static_cast<uintptr_t>(code) << 16 | (control.id & 0xFFFF),
            reinterpret_cast<intptr_t>(&control));
}

void onClicked(GtkButton*, gpointer control) { notify(*static_cast<DialogObject*>(control), kBnClicked); }

void onSelectionChanged(GtkTreeSelection*, gpointer data)
{
    DialogObject& control = *static_cast<DialogObject*>(data);
    if (!control.run->quiet) notify(control, kLbnSelChange);
}

// A list box keeps the focus at its first and last row instead of passing it on.
gboolean onKeynavFailed(GtkWidget*, GtkDirectionType, gpointer) { return TRUE; }

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    DialogRun& run = *static_cast<DialogRun*>(data);
    // As the default dialog handling does: a close the procedure leaves alone becomes Cancel.
    if (!deliver(run, kWmSysCommand, kScClose, 0) && !run.ended) deliver(run, kWmCommand, kIdCancel, 0);
    return TRUE;
}

// A quit signal closes the dialog as its close box does. Signals cannot reach GTK's loop safely, so the
// loop looks for one this often.
constexpr guint kQuitLookMs = 50;

gboolean lookForQuit(gpointer data)
{
    if (takeQuitRequest()) onDelete(nullptr, nullptr, data);
    return G_SOURCE_CONTINUE;
}

DialogObject* focused(DialogRun& run)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(run.window));
    for (auto& c : run.controls)
        if (c->widget == focus) return c.get();
    return nullptr;
}

void moveFocus(DialogRun& run, bool backwards)
{
    std::vector<DialogObject*> stops;
    for (auto& c : run.controls)
        if ((c->style & kWsTabStop) && gtk_widget_is_sensitive(c->widget)) stops.push_back(c.get());
    if (stops.empty()) return;
    DialogObject* now = focused(run);
    size_t at = 0;
    while (at < stops.size() && stops[at] != now) ++at;
    size_t next = at == stops.size() ? 0 : backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    gtk_widget_grab_focus(stops[next]->widget);
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    DialogRun& run = *static_cast<DialogRun*>(data);
    switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
        moveFocus(run, event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK));
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: {
        DialogObject* focus = focused(run);
        DialogObject* button = focus && focus->kind == DialogObject::Kind::pushButton ? focus : run.defaultButton;
        int id = button ? button->id : kIdOk;
        deliver(run, kWmCommand, static_cast<uintptr_t>(kBnClicked) << 16 | (id & 0xFFFF),
                reinterpret_cast<intptr_t>(button));
        return TRUE;
    }
    case GDK_KEY_Escape: deliver(run, kWmCommand, kIdCancel, 0); return TRUE;
    }
    return FALSE;
}

GtkWidget* framed(GtkWidget* inner, bool border)
{
    if (!border) return inner;
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(frame), inner);
    return frame;
}

// The control's widget (what is placed) and its handle; null for a kind this backend does not build.
GtkWidget* buildControl(DialogRun& run, const DialogControlTemplate& t, DialogObject& control)
{
    std::string className = t.className;
    const char* text = t.text ? t.text : "";
    control.id = t.id;
    control.style = t.style;
    control.run = &run;
    if (className == "BUTTON" && (t.style & kBsTypeMask) == kBsGroupBox) {
        GtkWidget* frame = gtk_frame_new(text);
        gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_ETCHED_IN);
        return frame;
    }
    if (className == "BUTTON" && (t.style & kBsTypeMask) <= kBsDefPushButton) {
        GtkWidget* button = gtk_button_new_with_label(text);
        control.kind = DialogObject::Kind::pushButton;
        control.widget = button;
        g_signal_connect(button, "clicked", G_CALLBACK(onClicked), &control);
        if ((t.style & kBsTypeMask) == kBsDefPushButton) {
            gtk_widget_set_can_default(button, TRUE);
            run.defaultButton = &control;
        }
        return button;
    }
    if (className == "STATIC" && (t.style & kSsTypeMask) == kSsIcon) {
        GtkWidget* image = gtk_image_new();
        if (GdkPixbuf* icon = loadIcon(t.textOrdinal)) {
            gtk_image_set_from_pixbuf(GTK_IMAGE(image), icon);
            g_object_unref(icon);
        }
        return framed(image, t.style & (kWsBorder | kSsSunken));
    }
    if (className == "STATIC" && (t.style & kSsTypeMask) == kSsLeft) {
        GtkWidget* label = gtk_label_new(text);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_yalign(GTK_LABEL(label), 0);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        return label;
    }
    if (className == "LISTBOX") {
        control.kind = DialogObject::Kind::listBox;
        control.rows = gtk_list_store_new(1, G_TYPE_STRING);
        GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(control.rows));
        g_object_unref(control.rows);
        GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
        g_object_set(renderer, "ypad", 0, nullptr);
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, nullptr, renderer, "text", 0, nullptr);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
        gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view), FALSE);
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
        gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
        g_signal_connect(selection, "changed", G_CALLBACK(onSelectionChanged), &control);
        g_signal_connect(view, "keynav-failed", G_CALLBACK(onKeynavFailed), nullptr);
        control.widget = view;
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                       (t.style & kWsVScroll) ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
        // A scroll bar that is always drawn, as a list box has, not one that shows on hover.
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller),
                                            (t.style & kWsBorder) ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
        gtk_container_add(GTK_CONTAINER(scroller), view);
        return scroller;
    }
    return nullptr;
}

// The frame the window manager will put around the window (_NET_REQUEST_FRAME_EXTENTS), asked before
// the window is shown, as Win32 knows a window's outer size before it is visible. Without a window
// manager there is no frame.
void askFrameExtents(DialogRun& run)
{
    GdkWindow* window = gtk_widget_get_window(run.window);
    GdkDisplay* display = gdk_window_get_display(window);
    if (!GDK_IS_X11_DISPLAY(display)) return;
    GdkScreen* screen = gdk_window_get_screen(window);
    if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
        return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    ::Window xid = GDK_WINDOW_XID(window);
    Atom request = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
    Atom extents = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(x, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    for (int attempt = 0; attempt < 200; ++attempt) {
        XSync(x, False);
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, xid, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            bool got = type == XA_CARDINAL && format == 32 && count == 4;
            if (got) {
                const long* values = reinterpret_cast<const long*>(data);
                run.frameLeft = static_cast<int>(values[0]);
                run.frameRight = static_cast<int>(values[1]);
                run.frameTop = static_cast<int>(values[2]);
                run.frameBottom = static_cast<int>(values[3]);
            }
            XFree(data);
            if (got) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Builds the window and its controls; false for a template this backend cannot build.
bool build(DialogRun& run, const DialogTemplate& t)
{
    const char* family = t.fontName ? t.fontName : "Sans";
    int points = t.fontPoints > 0 ? t.fontPoints : 8;
    setDialogFont(family, points);

    run.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    run.self.kind = DialogObject::Kind::dialog;
    run.self.widget = run.window;
    run.self.run = &run;
    gtk_window_set_title(GTK_WINDOW(run.window), t.caption);
    gtk_window_set_resizable(GTK_WINDOW(run.window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(run.window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_gravity(GTK_WINDOW(run.window), GDK_GRAVITY_NORTH_WEST);
    if (const EmbeddedResource* programIcon = programIconResource()) {
        if (GdkPixbuf* icon = loadIcon(programIcon->id)) {
            gtk_window_set_icon(GTK_WINDOW(run.window), icon);
            g_object_unref(icon);
        }
    }
    g_signal_connect(run.window, "delete-event", G_CALLBACK(onDelete), &run);
    g_signal_connect(run.window, "key-press-event", G_CALLBACK(onKeyPress), &run);

    BaseUnits units = baseUnits(run.window, family, points);
    auto px = [&](int dialogUnits) { return mulDiv(dialogUnits, units.x, 4); };
    auto py = [&](int dialogUnits) { return mulDiv(dialogUnits, units.y, 8); };
    run.clientWidth = px(t.width);
    run.clientHeight = py(t.height);
    run.x = px(t.x);
    run.y = py(t.y);

    run.client = gtk_fixed_new();
    gtk_widget_set_size_request(run.client, run.clientWidth, run.clientHeight);
    gtk_container_add(GTK_CONTAINER(run.window), run.client);
    for (int i = 0; i < t.controlCount; ++i) {
        const DialogControlTemplate& c = t.controls[i];
        run.controls.push_back(std::make_unique<DialogObject>());
        GtkWidget* placed = buildControl(run, c, *run.controls.back());
        if (!placed) return false;
        if (!run.controls.back()->widget) run.controls.back()->widget = placed;
        gtk_widget_set_size_request(placed, px(c.width), py(c.height));
        gtk_fixed_put(GTK_FIXED(run.client), placed, px(c.x), py(c.y));
    }
    if (run.defaultButton) gtk_widget_grab_default(run.defaultButton->widget);

    // The controls' own minimum sizes or rounding can make the client area larger than the template's,
    // where Windows would clip; the rectangle the procedure sees is the window's real one.
    gtk_widget_show_all(run.client);
    GtkRequisition size;
    gtk_widget_get_preferred_size(run.client, nullptr, &size);
    run.clientWidth = size.width;
    run.clientHeight = size.height;

    gtk_widget_realize(run.window);
    GdkWindow* window = gtk_widget_get_window(run.window);
    // A modal frame with a window menu: a caption and a close box, no minimise, maximise or resize.
    gdk_window_set_decorations(window, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
    gdk_window_set_functions(window, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
    askFrameExtents(run);
    gtk_window_move(GTK_WINDOW(run.window), run.x, run.y);
    return true;
}

bool gtkReady()
{
    static bool ready = [] {
        // The rest of the program formats and names its windows in the C locale; GTK must not switch
        // the process to the environment's.
        gtk_disable_setlocale();
        if (!gtk_init_check(nullptr, nullptr)) return false;
        catchLostDisplay();
        return true;
    }();
    return ready;
}

}  // namespace

intptr_t dialogBox(InstanceHandle, int templateId, DialogProc procedure, intptr_t initParam)
{
    const DialogTemplate* t = findTemplate(templateId);
    if (!t || !gtkReady()) return -1;
    DialogRun run;
    run.procedure = procedure;
    // The controls' records are ours: memory running out while they are made is the dialog's failure.
    bool built = false;
    try {
        built = build(run, *t);
    } catch (const std::bad_alloc&) {
    }
    if (!built) {
        if (run.window) gtk_widget_destroy(run.window);
        return -1;
    }
    DialogObject* firstStop = nullptr;
    for (auto& c : run.controls)
        if (!firstStop && (c->style & kWsTabStop)) firstStop = c.get();
    if (deliver(run, kWmInitDialog, reinterpret_cast<uintptr_t>(firstStop), initParam) && firstStop)
        gtk_widget_grab_focus(firstStop->widget);
    if (!run.ended) {
        gtk_widget_show_all(run.window);
        gtk_window_present(GTK_WINDOW(run.window));
        run.loop = g_main_loop_new(nullptr, FALSE);
        const guint quitLook = g_timeout_add(kQuitLookMs, lookForQuit, &run);
        g_main_loop_run(run.loop);
        g_source_remove(quitLook);
        g_main_loop_unref(run.loop);
        run.loop = nullptr;
    }
    gtk_widget_destroy(run.window);
    // Gone from the screen before whatever comes next opens its own window.
    while (gtk_events_pending()) gtk_main_iteration();
    gdk_display_sync(gdk_display_get_default());
    return run.result;
}

bool endDialog(DialogWindow dialog, intptr_t result)
{
    if (!dialog || dialog->kind != DialogObject::Kind::dialog) return false;
    dialog->run->ended = true;
    dialog->run->result = result;
    return true;
}

DialogWindow dialogItem(DialogWindow dialog, int id)
{
    if (!dialog || dialog->kind != DialogObject::Kind::dialog || id == -1) return nullptr;
    for (auto& c : dialog->run->controls)
        if (c->id == id) return c.get();
    return nullptr;
}

intptr_t sendMessage(DialogWindow window, uint32_t message, uintptr_t, intptr_t)
{
    if (window && message == kWmSetFocus && window->widget) gtk_widget_grab_focus(window->widget);
    return 0;
}

namespace {

DialogObject* listBox(DialogWindow dialog, int id)
{
    DialogObject* control = dialogItem(dialog, id);
    return control && control->kind == DialogObject::Kind::listBox ? control : nullptr;
}

int rowCount(DialogObject& list) { return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(list.rows), nullptr); }

}  // namespace

void listReset(DialogWindow dialog, int id)
{
    DialogObject* list = listBox(dialog, id);
    if (!list) return;
    list->run->quiet = true;
    gtk_list_store_clear(list->rows);
    list->run->quiet = false;
}

int listAdd(DialogWindow dialog, int id, const char* text)
{
    DialogObject* list = listBox(dialog, id);
    if (!list) return kLbErr;
    GtkTreeIter row;
    list->run->quiet = true;
    gtk_list_store_insert_with_values(list->rows, &row, -1, 0, text, -1);
    list->run->quiet = false;
    return rowCount(*list) - 1;
}

int listSetSelection(DialogWindow dialog, int id, int row)
{
    DialogObject* list = listBox(dialog, id);
    if (!list) return kLbErr;
    GtkTreeView* view = GTK_TREE_VIEW(list->widget);
    list->run->quiet = true;
    int answer = kLbErr;
    if (row >= 0 && row < rowCount(*list)) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
        gtk_tree_view_scroll_to_cell(view, path, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(path);
        answer = row;
    } else if (row == -1) {
        gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(view));
    }
    list->run->quiet = false;
    return answer;
}

int listSelection(DialogWindow dialog, int id)
{
    DialogObject* list = listBox(dialog, id);
    if (!list) return kLbErr;
    GtkTreeModel* model = nullptr;
    GtkTreeIter row;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(list->widget)), &model, &row))
        return kLbErr;
    GtkTreePath* path = gtk_tree_model_get_path(model, &row);
    int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return index;
}

bool screenSize(int* width, int* height)
{
    if (!gtkReady()) return false;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return false;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    *width = area.width;
    *height = area.height;
    return true;
}

bool windowRect(DialogWindow window, ScreenRect* rect)
{
    if (!window || window->kind != DialogObject::Kind::dialog) return false;
    const DialogRun& run = *window->run;
    if (gtk_widget_get_mapped(run.window)) {
        // On the screen: where the window manager has its frame now, which the viewer may have moved.
        GdkRectangle frame;
        gdk_window_get_frame_extents(gtk_widget_get_window(run.window), &frame);
        *rect = {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
        return true;
    }
    // Not shown yet: the frame the window manager said it will add, around the client area.
    rect->left = run.x;
    rect->top = run.y;
    rect->right = run.x + run.frameLeft + run.clientWidth + run.frameRight;
    rect->bottom = run.y + run.frameTop + run.clientHeight + run.frameBottom;
    return true;
}

bool moveWindow(DialogWindow window, int x, int y, int width, int height)
{
    if (!window || window->kind != DialogObject::Kind::dialog) return false;
    DialogRun& run = *window->run;
    run.x = x;
    run.y = y;
    int clientWidth = width - run.frameLeft - run.frameRight, clientHeight = height - run.frameTop - run.frameBottom;
    if (clientWidth > 0 && clientHeight > 0 && (clientWidth != run.clientWidth || clientHeight != run.clientHeight)) {
        run.clientWidth = clientWidth;
        run.clientHeight = clientHeight;
        gtk_widget_set_size_request(run.client, clientWidth, clientHeight);
    }
    // With north-west gravity the window manager puts the frame's corner where asked.
    gtk_window_move(GTK_WINDOW(run.window), x, y);
    return true;
}

}  // namespace plat
