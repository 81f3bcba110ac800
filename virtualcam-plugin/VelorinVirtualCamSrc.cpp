// SPDX-License-Identifier: GPL-3.0-or-later
#include "virtualcam-plugin/VelorinVirtualCamSrc.h"

#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/virtualcam/VirtualCameraMessageId.h"
#include "platform/machport/Port.h"
#include "virtualcam-plugin/VirtualCamFrame.h"

// Feeds a GStreamer pipeline with pictures received from another process over a message port.
// Starting connects and announces the wanted form; after that the create loop waits for messages,
// turns one into a checked frame, sets the caps to match it and copies its planes into a new
// buffer. Stopping says goodbye and drops the port, so a later start begins with a new connection.
// The atomic flushing flag lets another thread end a waiting create.
GST_DEBUG_CATEGORY_STATIC(velorin_virtual_cam_src_debug);
#define GST_CAT_DEFAULT velorin_virtual_cam_src_debug

namespace {

// GObject reserves property id 0, so PROP_0 holds that place and the real ids start at 1.
enum Property { PROP_0, PROP_FORM, PROP_SERVICE };
// Bounds one wait in receive. A create that is waiting when unlock is called sees the flag after
// about 100 ms at the latest.
constexpr int kPollMs = 100;
// Bounds the time create may spend on the release message before it hands on a buffer that is
// already filled.
constexpr int kReleaseTimeoutMs = 100;

}  // namespace

struct _VelorinVirtualCamSrc {
    GstPushSrc parent;
    gchar* form;     // "uyvy" or "nv12"
    gchar* service;  // the frame server's service name
    // Held through pointers because GObject hands out zeroed memory and runs no C++ constructors
    // or destructors for it. The instance init creates both objects and finalize deletes them.
    velorin::machport::PortRef* port;
    std::atomic<bool>* flushing;
    GstVideoInfo info;
    // While this is FALSE, info holds no usable format.
    gboolean haveCaps;
};

G_DEFINE_TYPE(VelorinVirtualCamSrc, velorin_virtual_cam_src, GST_TYPE_PUSH_SRC)

static GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) { UYVY, NV12 }, width = (int) [ 1, 8192 ], "
                    "height = (int) [ 1, 8192 ], framerate = (fraction) 30/1"));

static void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    auto* self = VELORIN_VIRTUAL_CAM_SRC(object);
    switch (id) {
    case PROP_FORM: {
        const gchar* v = g_value_get_string(value);
        g_free(self->form);
        // Null or any text other than exactly "nv12" becomes "uyvy"; "NV12" in capitals does too.
        // So form is not null here, and start can hand it to strcmp. A change made while running
        // takes effect at the next start.
        self->form = g_strdup(v && std::strcmp(v, "nv12") == 0 ? "nv12" : "uyvy");
        break;
    }
    case PROP_SERVICE:
        g_free(self->service);
        self->service = g_value_dup_string(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

static void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    auto* self = VELORIN_VIRTUAL_CAM_SRC(object);
    switch (id) {
    case PROP_FORM: g_value_set_string(value, self->form); break;
    case PROP_SERVICE: g_value_set_string(value, self->service); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

static void finalize(GObject* object) {
    auto* self = VELORIN_VIRTUAL_CAM_SRC(object);
    g_free(self->form);
    g_free(self->service);
    delete self->port;
    delete self->flushing;
    // The parent's finalize comes last, since the instance must not be touched after it.
    G_OBJECT_CLASS(velorin_virtual_cam_src_parent_class)->finalize(object);
}

// Connects, then sends the connect message within 2000 ms. On a failed send the port is reset, so
// stop and create find it empty instead of using a half-made connection.
static gboolean start(GstBaseSrc* base) {
    auto* self = VELORIN_VIRTUAL_CAM_SRC(base);
    *self->port = velorin::machport::Port::connectToService(self->service ? self->service : "");
    if (!*self->port) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("The Velorin frame server is not running."),
                          ("no service %s", self->service));
        return FALSE;
    }
    const auto id = std::strcmp(self->form, "nv12") == 0 ? velorin::VirtualCameraMessageId::connectSurface
                                                         : velorin::VirtualCameraMessageId::connect;
    // Surfaces are released after each copy, so the server may reuse them.
    const uint32_t returns = velorin::kVirtualCameraReturnsSurfaces;
    // The surface form sends one value along with its message; the raw form sends an empty list.
    std::vector<velorin::machport::Component> components;
    if (id == velorin::VirtualCameraMessageId::connectSurface)
        components.push_back(velorin::machport::Component::value(returns));
    if (!(*self->port)->send(static_cast<uint32_t>(id), components, 2000)) {
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Cannot reach the Velorin frame server."), (nullptr));
        self->port->reset();
        return FALSE;
    }
    // Makes the first frame after a restart set the caps again, even if its size and format equal
    // those of the last run.
    self->haveCaps = FALSE;
    return TRUE;
}

static gboolean stop(GstBaseSrc* base) {
    auto* self = VELORIN_VIRTUAL_CAM_SRC(base);
    // The port may be empty here. The result of the goodbye is ignored because the connection is
    // closed either way.
    if (*self->port) {
        (*self->port)->send(static_cast<uint32_t>(velorin::VirtualCameraMessageId::stop), {}, 500);
        (*self->port)->invalidate();
        self->port->reset();
    }
    return TRUE;
}

// GstBaseSrc calls this from another thread to get create to return. It sets the flag and leaves
// the port alone, which the streaming thread may be using.
static gboolean unlock(GstBaseSrc* base) {
    VELORIN_VIRTUAL_CAM_SRC(base)->flushing->store(true);
    return TRUE;
}

// Without this reset, create would go on returning GST_FLOW_FLUSHING after the flush has ended.
static gboolean unlockStop(GstBaseSrc* base) {
    VELORIN_VIRTUAL_CAM_SRC(base)->flushing->store(false);
    return TRUE;
}

// Caps are set from the first frame (and again when the size or form changes).
static gboolean negotiate(GstBaseSrc*) { return TRUE; }

// Returns at once when format, width and height match the current caps, so a steady stream
// negotiates once. A step from 1280 x 720 to 1920 x 1080 sets new caps before that frame is
// copied.
static gboolean setCapsFor(VelorinVirtualCamSrc* self, const velorin::VirtualCamFrame& frame) {
    const GstVideoFormat format =
        frame.form == velorin::VirtualCamFrame::Form::nv12 ? GST_VIDEO_FORMAT_NV12 : GST_VIDEO_FORMAT_UYVY;
    if (self->haveCaps && GST_VIDEO_INFO_FORMAT(&self->info) == format &&
        GST_VIDEO_INFO_WIDTH(&self->info) == frame.width && GST_VIDEO_INFO_HEIGHT(&self->info) == frame.height)
        return TRUE;
    GstVideoInfo info;
    // This also works out the strides, plane offsets and total size that create allocates and
    // copies by.
    gst_video_info_set_format(&info, format, frame.width, frame.height);
    // The pad template allows 30/1 alone, so the rate carried in the frame is not used for the
    // caps.
    GST_VIDEO_INFO_FPS_N(&info) = 30;
    GST_VIDEO_INFO_FPS_D(&info) = 1;
    GstCaps* caps = gst_video_info_to_caps(&info);
    const gboolean ok = gst_base_src_set_caps(GST_BASE_SRC(self), caps);
    gst_caps_unref(caps);
    // The stored info changes only once the caps are accepted, so it keeps describing what
    // downstream was told.
    if (ok) {
        self->info = info;
        self->haveCaps = TRUE;
    }
    return ok;
}

static GstFlowReturn create(GstPushSrc* src, GstBuffer** out) {
    auto* self = VELORIN_VIRTUAL_CAM_SRC(src);
    for (;;) {
        if (self->flushing->load()) return GST_FLOW_FLUSHING;
        if (!*self->port) return GST_FLOW_ERROR;
        velorin::machport::ReceivedMessage message;
        const auto status = (*self->port)->receive(message, velorin::kVirtualCamMaxMessage, kPollMs);
        // No whole message has arrived yet; going round again is what gets the flushing flag
        // looked at.
        if (status == velorin::machport::MessageReader::Status::incomplete) continue;
        if (status != velorin::machport::MessageReader::Status::message) {
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("The Velorin frame server went away."), (nullptr));
            return GST_FLOW_ERROR;
        }
        // A stop only means no frames for now; the application may start again.
        if (message.id == static_cast<uint32_t>(velorin::VirtualCameraMessageId::stop)) continue;
        std::string why;
        auto frame = velorin::VirtualCamFrame::read(std::move(message), why);
        if (!frame) {
            // A message that cannot be read costs one picture and does not end the stream.
            GST_WARNING_OBJECT(self, "dropped a message: %s", why.c_str());
            continue;
        }
        if (!setCapsFor(self, *frame)) return GST_FLOW_NOT_NEGOTIATED;
        // The size follows the caps just set: 1280 x 720 in UYVY takes 2560 * 720 = 1843200 bytes.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&self->info), nullptr);
        GstVideoFrame video;
        if (!buffer || !gst_video_frame_map(&video, &self->info, buffer, GST_MAP_WRITE)) {
            // A failed map leaves the buffer owned by this function, so it is released here.
            if (buffer) gst_buffer_unref(buffer);
            return GST_FLOW_ERROR;
        }
        for (std::size_t plane = 0; plane < frame->planeCount; ++plane) {
            auto* dst = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, plane));
            const std::size_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, plane);
            // Rows are copied singly because the strides of the two sides may differ. For NV12
            // 1366 pixels wide, a row holds 1366 bytes while GStreamer's default stride is 1368.
            for (int row = 0; row < frame->rows(plane); ++row)
                std::memcpy(dst + row * stride, frame->planes[plane] + row * frame->bytesPerRow[plane],
                            frame->rowBytes(plane));
        }
        gst_video_frame_unmap(&video);
        if (frame->surfaceId) {
            // A lost release only costs the server a fresh surface.
            const uint64_t surface = frame->surfaceId;
            (*self->port)->send(static_cast<uint32_t>(velorin::VirtualCameraMessageId::releaseSurface),
                                {velorin::machport::Component::value(surface)}, kReleaseTimeoutMs);
        }
        *out = buffer;
        return GST_FLOW_OK;
    }
}

static void velorin_virtual_cam_src_class_init(VelorinVirtualCamSrcClass* klass) {
    auto* object = G_OBJECT_CLASS(klass);
    auto* element = GST_ELEMENT_CLASS(klass);
    auto* base = GST_BASE_SRC_CLASS(klass);
    auto* push = GST_PUSH_SRC_CLASS(klass);
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    // These properties are not construct properties, so GObject does not write the defaults given
    // here into a new instance. The instance init sets the same values, and the two places must
    // agree.
    g_object_class_install_property(
        object, PROP_FORM,
        g_param_spec_string("form", "Form", "Frames asked for: \"uyvy\" (raw bytes) or \"nv12\" (shared surfaces)",
                            "uyvy", GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_SERVICE,
        g_param_spec_string("service", "Service", "Name of the frame server's service",
                            velorin::kVirtualCameraServiceName,
                            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    gst_element_class_set_static_metadata(element, "Velorin virtual camera", "Source/Video",
                                          "Reads the composed picture of the Velorin application",
                                          "Velorin developers");
    // The GstBaseSrc instance init looks up the template named "src" to make its pad, so it has to
    // be registered with the class.
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    base->start = start;
    base->stop = stop;
    base->unlock = unlock;
    base->unlock_stop = unlockStop;
    base->negotiate = negotiate;
    push->create = create;
    GST_DEBUG_CATEGORY_INIT(velorin_virtual_cam_src_debug, "velorinvirtualcamsrc", 0, "Velorin virtual camera");
}

static void velorin_virtual_cam_src_init(VelorinVirtualCamSrc* self) {
    self->form = g_strdup("uyvy");
    self->service = g_strdup(velorin::kVirtualCameraServiceName);
    self->port = new velorin::machport::PortRef;
    self->flushing = new std::atomic<bool>(false);
    self->haveCaps = FALSE;
    // A live source produces no data while paused, so create runs once the pipeline is playing.
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    // Buffers are stamped with the pipeline's running time; the timestamp inside the frame is not
    // passed on.
    gst_base_src_set_do_timestamp(GST_BASE_SRC(self), TRUE);
}

static gboolean pluginInit(GstPlugin* plugin) {
    // With rank NONE, autoplugging passes the element over and a pipeline has to name it.
    return gst_element_register(plugin, "velorinvirtualcamsrc", GST_RANK_NONE, VELORIN_TYPE_VIRTUAL_CAM_SRC);
}

// GST_PLUGIN_DEFINE reads PACKAGE, so it must be defined before that macro is used.
#define PACKAGE "velorin"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, velorinvirtualcam, "Velorin virtual camera source",
                  pluginInit, "0.1.0", "GPL", "Velorin", "https://velorin.invalid/")
