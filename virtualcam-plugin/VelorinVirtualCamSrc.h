// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// velorinvirtualcamsrc: a live source element that reads the composed picture
// from the application's frame server. It connects when it starts, asks for
// raw UYVY (form=uyvy, connect message 1) or shared NV12 surfaces (form=nv12,
// message 4), outputs each frame it receives as video/x-raw at 30/1 and says
// goodbye (message 3) when it stops. The server decides the form for all its
// clients, so the caps follow what actually arrives.

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define VELORIN_TYPE_VIRTUAL_CAM_SRC (velorin_virtual_cam_src_get_type())
G_DECLARE_FINAL_TYPE(VelorinVirtualCamSrc, velorin_virtual_cam_src, VELORIN, VIRTUAL_CAM_SRC, GstPushSrc)

G_END_DECLS
