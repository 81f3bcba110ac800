#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Converts the recurrent matting network from its TF.js graph form into one
static-shape ONNX file for one input size.

The graph is first run once in numpy with TensorFlow's semantics at the fixed
size and downsample ratio. That picks the branches of its Switch/Merge
conditionals and folds every piece of shape arithmetic into constants. Then
only the nodes whose values depend on the inputs are written out, as NCHW
ONNX (opset 11), in forms that OpenCV's ONNX importer reads:
  - Relu6 and the hard activations become HardSigmoid (x * HardSigmoid(x)
    is fused into HardSwish by OpenCV);
  - clip(x, 0, 1) becomes HardSigmoid(x, alpha=1, beta=0);
  - zero padding and the SpaceToBatchND/BatchToSpaceND pair around dilated
    depthwise convolutions are folded into the convolution;
  - per-channel constants are shaped [1, C, 1, 1], Resize takes constant
    sizes, Slice takes consecutive axes; weights stay float32;
  - a per-channel scale or shift right after a convolution is folded into
    its weights and bias (see `fold_channel_affine`).
The outputs are the matte ("pha") and the recurrent state; the foreground
picture, which nothing reads, is left out, and the full-size end of the
network computes the matte's channel alone (see `matte_only`), as does the
projection before it (`drop_unread_channels`). The work at
the picture's full size, its scale to the encoder's size at the start and
the matte's enlargement at the end, is left to the loader (see
`picture_ends`).

Nothing of the source package is executed: the graph description is read as
JSON and the weights as raw bytes.

usage: tfjs_to_onnx.py MODEL.json WEIGHTS.bin WIDTH HEIGHT RATIO OUT.onnx
"""

import base64
import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper, shape_inference

NHWC_TO_NCHW_AXIS = [0, 2, 3, 1]


def short(name):
    return name.split(":")[0].lstrip("^")


def output_index(ref):
    parts = ref.split(":")
    return int(parts[1]) if len(parts) > 1 else 0


class Dead:
    """The value of an untaken conditional branch."""


DEAD = Dead()


def load_weights(manifest, blob):
    values = {}
    offset = 0
    for group in manifest:
        for w in group["weights"]:
            shape = [int(d) for d in w["shape"]]
            count = int(np.prod(shape)) if shape else 1
            quant = w.get("quantization")
            if quant:
                qdtype = {"uint8": np.uint8, "uint16": np.uint16}[quant["dtype"]]
                raw = np.frombuffer(blob, qdtype, count, offset)
                offset += raw.nbytes
                value = raw.astype(np.float32) * np.float32(quant["scale"]) + np.float32(quant["min"])
            else:
                dtype = {"float32": np.float32, "int32": np.int32, "bool": np.bool_}[w["dtype"]]
                value = np.frombuffer(blob, dtype, count, offset).copy()
                offset += value.nbytes
            values[w["name"]] = value.reshape(shape)
    if offset != len(blob):
        raise ValueError("weights file size does not match its manifest")
    return values


def attr_ints(node, key):
    return [int(i) for i in node["attr"][key]["list"].get("i", [])]


def attr_int(node, key, default=0):
    a = node.get("attr", {}).get(key)
    return int(a["i"]) if a and "i" in a else default


def attr_bool(node, key):
    a = node.get("attr", {}).get(key)
    return bool(a and a.get("b"))


def attr_str(node, key):
    return base64.b64decode(node["attr"][key]["s"]).decode()


def fused_ops(node):
    a = node.get("attr", {}).get("fused_ops")
    if not a:
        return []
    return [base64.b64decode(s).decode() for s in a["list"].get("s", [])]


# ---------------------------------------------------------------- numpy ops

def same_pads(size, kernel, stride, dilation):
    out = -(-size // stride)
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - size, 0)
    return total // 2, total - total // 2


def np_pad_for(x, padding, kh, kw, strides, dilations):
    if padding == "SAME":
        ph = same_pads(x.shape[1], kh, strides[1], dilations[1])
        pw = same_pads(x.shape[2], kw, strides[2], dilations[2])
        return np.pad(x, ((0, 0), ph, pw, (0, 0))), (ph, pw)
    return x, ((0, 0), (0, 0))


def np_conv(x, w, strides, dilations, padding, depthwise):
    kh, kw = w.shape[0], w.shape[1]
    x, _ = np_pad_for(x, padding, kh, kw, strides, dilations)
    sh, sw = strides[1], strides[2]
    dh, dw = dilations[1], dilations[2]
    oh = (x.shape[1] - (kh - 1) * dh - 1) // sh + 1
    ow = (x.shape[2] - (kw - 1) * dw - 1) // sw + 1
    cout = w.shape[2] * w.shape[3] if depthwise else w.shape[3]
    out = np.zeros((x.shape[0], oh, ow, cout), np.float32)
    for i in range(kh):
        for j in range(kw):
            patch = x[:, i * dh: i * dh + (oh - 1) * sh + 1: sh, j * dw: j * dw + (ow - 1) * sw + 1: sw, :]
            if depthwise:
                mult = w.shape[3]
                out += (patch[..., :, None] * w[i, j][None, None, None]).reshape(out.shape)
                del mult
            else:
                out += patch @ w[i, j]
    return out


def np_avgpool(x, ksize, strides, padding):
    kh, kw = ksize[1], ksize[2]
    sh, sw = strides[1], strides[2]
    if padding == "SAME":
        ph = same_pads(x.shape[1], kh, sh, 1)
        pw = same_pads(x.shape[2], kw, sw, 1)
    else:
        ph, pw = (0, 0), (0, 0)
    xp = np.pad(x, ((0, 0), ph, pw, (0, 0)))
    ones = np.pad(np.ones((1, x.shape[1], x.shape[2], 1), np.float32), ((0, 0), ph, pw, (0, 0)))
    oh = (xp.shape[1] - kh) // sh + 1
    ow = (xp.shape[2] - kw) // sw + 1
    total = np.zeros((x.shape[0], oh, ow, x.shape[3]), np.float32)
    count = np.zeros((1, oh, ow, 1), np.float32)
    for i in range(kh):
        for j in range(kw):
            total += xp[:, i: i + (oh - 1) * sh + 1: sh, j: j + (ow - 1) * sw + 1: sw, :]
            count += ones[:, i: i + (oh - 1) * sh + 1: sh, j: j + (ow - 1) * sw + 1: sw, :]
    return total / count


def resize_axis(x, axis, out, half_pixel, align_corners):
    n = x.shape[axis]
    i = np.arange(out, dtype=np.float64)
    if align_corners and out > 1:
        src = i * (n - 1) / (out - 1)
    elif half_pixel:
        src = (i + 0.5) * n / out - 0.5
    else:
        src = i * n / out
    lo_f = np.floor(src)
    frac = (src - lo_f).astype(np.float32)
    lo = np.clip(lo_f, 0, n - 1).astype(np.int64)
    hi = np.clip(np.ceil(src), 0, n - 1).astype(np.int64)
    shape = [1] * x.ndim
    shape[axis] = out
    frac = frac.reshape(shape)
    a = np.take(x, lo, axis=axis)
    b = np.take(x, hi, axis=axis)
    return a + (b - a) * frac


def np_strided_slice(x, begin, end, strides, node):
    begin_mask = attr_int(node, "begin_mask")
    end_mask = attr_int(node, "end_mask")
    shrink = attr_int(node, "shrink_axis_mask")
    if attr_int(node, "ellipsis_mask") or attr_int(node, "new_axis_mask"):
        raise NotImplementedError("StridedSlice with ellipsis or new axes")
    index = []
    for d in range(len(begin)):
        if shrink & (1 << d):
            index.append(int(begin[d]))
            continue
        b = None if begin_mask & (1 << d) else int(begin[d])
        e = None if end_mask & (1 << d) else int(end[d])
        index.append(slice(b, e, int(strides[d])))
    return np.asarray(x[tuple(index)])


def space_to_batch(x, block, pads):
    x = np.pad(x, [(0, 0)] + [tuple(p) for p in pads] + [(0, 0)])
    b, h, w, c = x.shape
    bh, bw = block
    x = x.reshape(b, h // bh, bh, w // bw, bw, c).transpose(2, 4, 0, 1, 3, 5)
    return x.reshape(bh * bw * b, h // bh, w // bw, c)


def batch_to_space(x, block, crops):
    bh, bw = block
    nb, h, w, c = x.shape
    b = nb // (bh * bw)
    x = x.reshape(bh, bw, b, h, w, c).transpose(2, 3, 0, 4, 1, 5).reshape(b, h * bh, w * bw, c)
    return x[:, crops[0][0]: h * bh - crops[0][1], crops[1][0]: w * bw - crops[1][1], :]


# ---------------------------------------------------------------- converter

class Converter:
    def __init__(self, model, blob, width, height, ratio):
        self.nodes = {n["name"]: n for n in model["modelTopology"]["node"]}
        self.order = [n["name"] for n in model["modelTopology"]["node"]]
        self.weights = load_weights(model["weightsManifest"], blob)
        self.signature = model["signature"]
        self.width, self.height, self.ratio = width, height, ratio
        self.values = {}      # node name -> list of output values
        self.variable = set()  # nodes whose values depend on the inputs
        self.onnx_nodes = []
        self.initializers = []
        self.emitted = {}     # tensor reference -> ONNX name
        self.counter = 0

    # --- evaluation
    def value(self, ref):
        return self.values[short(ref)][output_index(ref)]

    def is_var(self, ref):
        return short(ref) in self.variable

    def evaluate(self, feeds):
        pending = list(self.order)
        done = set()
        while pending:
            rest = []
            for name in pending:
                node = self.nodes[name]
                deps = [short(i) for i in node.get("input", []) if short(i) in self.nodes]
                if all(d in done for d in deps):
                    self.values[name] = self.run(node, feeds)
                    data_inputs = [i for i in node.get("input", []) if not i.startswith("^")]
                    if node["op"] == "Placeholder" and name != "downsample_ratio":
                        self.variable.add(name)
                    elif any(self.is_var(i) for i in data_inputs):
                        self.variable.add(name)
                    done.add(name)
                else:
                    rest.append(name)
            if len(rest) == len(pending):
                raise ValueError("graph has a cycle or a missing node")
            pending = rest

    def run(self, node, feeds):
        op = node["op"]
        inputs = node.get("input", [])
        data = [i for i in inputs if not i.startswith("^")]
        control = [i for i in inputs if i.startswith("^") and short(i) in self.nodes]
        if op == "Merge":
            live = [self.value(i) for i in data if self.value(i) is not DEAD]
            return [live[0] if live else DEAD, 0]
        args = [self.value(i) for i in data]
        ctrl_dead = any(all(v is DEAD for v in self.values[short(c)]) for c in control)
        if any(a is DEAD for a in args) or ctrl_dead:
            return [DEAD, DEAD]
        if op == "Const":
            return [self.weights[node["name"]]]
        if op == "Placeholder":
            return [feeds[node["name"]]]
        if op == "NoOp":
            return [None]
        if op == "Switch":
            taken = bool(np.asarray(args[1]).reshape(-1)[0])
            return [DEAD, args[0]] if taken else [args[0], DEAD]
        return self.compute(node, op, args)

    def compute(self, node, op, a):
        f32 = np.float32
        if op == "Identity":
            return [a[0]]
        if op == "Shape":
            return [np.array(np.shape(a[0]), np.int32)]
        if op == "StridedSlice":
            return [np_strided_slice(a[0], a[1], a[2], a[3], node)]
        if op == "Slice":
            size = [s if s >= 0 else a[0].shape[d] - b for d, (b, s) in enumerate(zip(a[1], a[2]))]
            return [a[0][tuple(slice(int(b), int(b) + int(s)) for b, s in zip(a[1], size))]]
        if op == "Pack":
            return [np.stack([np.asarray(v) for v in a], axis=attr_int(node, "axis"))]
        if op == "Cast":
            dst = node["attr"]["DstT"]["type"]
            return [np.asarray(a[0]).astype({"DT_FLOAT": f32, "DT_INT32": np.int32, "DT_BOOL": np.bool_}[dst])]
        if op == "Squeeze":
            dims = attr_ints(node, "squeeze_dims") if "squeeze_dims" in node.get("attr", {}) else []
            return [np.squeeze(a[0], axis=tuple(dims) if dims else None)]
        if op in ("Mul",):
            return [np.multiply(a[0], a[1])]
        if op in ("AddV2", "Add"):
            return [np.add(a[0], a[1])]
        if op == "Sub":
            return [np.subtract(a[0], a[1])]
        if op == "RealDiv":
            return [np.divide(a[0], a[1])]
        if op == "FloorMod":
            return [np.mod(a[0], a[1])]
        if op == "Equal":
            return [np.equal(a[0], a[1])]
        if op == "Minimum":
            return [np.minimum(a[0], a[1])]
        if op == "Maximum":
            return [np.maximum(a[0], a[1])]
        if op == "Square":
            return [np.square(a[0])]
        if op == "Sigmoid":
            return [(1.0 / (1.0 + np.exp(-a[0]))).astype(f32)]
        if op == "Tanh":
            return [np.tanh(a[0])]
        if op == "Relu6":
            return [np.clip(a[0], 0, 6)]
        if op == "BroadcastTo":
            return [np.broadcast_to(a[0], tuple(int(s) for s in a[1])).astype(f32)]
        if op == "ConcatV2":
            return [np.concatenate(a[:-1], axis=int(a[-1]))]
        if op == "Split":
            return np.split(a[1], attr_int(node, "num_split"), axis=int(a[0]))
        if op == "SplitV":
            sizes = np.cumsum([int(s) for s in a[1]])[:-1]
            return np.split(a[0], sizes, axis=int(a[2]))
        if op == "Mean":
            axes = tuple(int(i) for i in np.asarray(a[1]).reshape(-1))
            return [np.mean(a[0], axis=axes, keepdims=attr_bool(node, "keep_dims")).astype(f32)]
        if op == "Pad":
            return [np.pad(a[0], [tuple(int(v) for v in p) for p in a[1]])]
        if op == "AvgPool":
            return [np_avgpool(a[0], attr_ints(node, "ksize"), attr_ints(node, "strides"), attr_str(node, "padding"))]
        if op == "ResizeBilinear":
            h, w = int(a[1][0]), int(a[1][1])
            hp, ac = attr_bool(node, "half_pixel_centers"), attr_bool(node, "align_corners")
            return [resize_axis(resize_axis(a[0], 1, h, hp, ac), 2, w, hp, ac).astype(f32)]
        if op == "SpaceToBatchND":
            return [space_to_batch(a[0], [int(b) for b in a[1]], np.asarray(a[2]).tolist())]
        if op == "BatchToSpaceND":
            return [batch_to_space(a[0], [int(b) for b in a[1]], np.asarray(a[2]).tolist())]
        if op in ("Conv2D", "_FusedConv2D", "DepthwiseConv2dNative", "FusedDepthwiseConv2dNative"):
            depthwise = "Depthwise" in op
            out = np_conv(a[0], a[1], attr_ints(node, "strides"), attr_ints(node, "dilations"),
                          attr_str(node, "padding"), depthwise)
            for fused in fused_ops(node):
                if fused == "BiasAdd":
                    out = out + a[2]
                elif fused == "Relu":
                    out = np.maximum(out, 0)
                else:
                    raise NotImplementedError("fused op " + fused)
            return [out.astype(f32)]
        raise NotImplementedError("op " + op)

    # --- emission
    def fresh(self, base):
        self.counter += 1
        return "%s_%d" % (base.split("/")[-1], self.counter)

    def const(self, array, base="c"):
        name = self.fresh(base)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(self, op, inputs, base, outputs=1, **attrs):
        names = [self.fresh(base) for _ in range(outputs)]
        self.onnx_nodes.append(helper.make_node(op, inputs, names, name=names[0], **attrs))
        return names if outputs > 1 else names[0]

    def channel_const(self, c, var_ref):
        """A constant operand of a rank-4 NHWC variable as an NCHW [1,C,1,1] blob."""
        c = np.asarray(c, np.float32)
        channels = self.value(var_ref).shape[3]
        c = c.reshape((1,) * (4 - c.ndim) + c.shape)
        if c.shape[1] != 1 or c.shape[2] != 1:
            return c.transpose(0, 3, 1, 2)
        return np.broadcast_to(c.transpose(0, 3, 1, 2), (1, channels, 1, 1)).astype(np.float32)

    def producer(self, ref):
        return self.nodes[short(ref)]

    def is_const_value(self, ref, expected):
        if self.is_var(ref):
            return False
        v = np.asarray(self.value(ref))
        return v.size == 1 and abs(float(v.reshape(-1)[0]) - expected) < 1e-6

    def hard_sigmoid_of(self, relu6_ref):
        """For Relu6(x + 3): (the ONNX name of HardSigmoid(x)) when it matches."""
        r = self.producer(relu6_ref)
        if r["op"] != "Relu6":
            return None, None
        add = self.producer(r["input"][0])
        if add["op"] not in ("AddV2", "Add"):
            return None, None
        x, c = add["input"][0], add["input"][1]
        if not self.is_var(x):
            x, c = c, x
        if not self.is_const_value(c, 3.0):
            return None, None
        return x, self.node("HardSigmoid", [self.get(x)], "hsig", alpha=1.0 / 6.0, beta=0.5)

    def get(self, ref):
        key = short(ref) + ":" + str(output_index(ref))
        if key not in self.emitted:
            self.emitted[key] = self.emit(self.producer(ref), output_index(ref))
        return self.emitted[key]

    def emit(self, node, index):
        op = node["op"]
        name = node["name"]
        data = [i for i in node.get("input", []) if not i.startswith("^")]
        if op == "Placeholder":
            return name
        if op in ("Identity", "BroadcastTo", "Switch"):
            return self.get(data[0])
        if op == "Merge":
            live = [i for i in data if self.value(i) is not DEAD]
            return self.get(live[0])
        if op == "Relu6":
            x = self.get(data[0])
            h = self.node("HardSigmoid", [x], "relu6", alpha=1.0 / 6.0, beta=0.0)
            return self.node("Mul", [h, self.const(np.full((1, self.value(data[0]).shape[3], 1, 1), 6.0, np.float32))], "relu6")
        if op in ("Mul", "AddV2", "Add", "Sub", "RealDiv"):
            return self.emit_binary(node, op, data)
        if op == "Square":
            x = self.get(data[0])
            return self.node("Mul", [x, x], name)
        if op in ("Sigmoid", "Tanh"):
            return self.node(op, [self.get(data[0])], name)
        if op in ("Minimum", "Maximum"):
            return self.emit_clip(node, data)
        if op in ("Conv2D", "_FusedConv2D", "DepthwiseConv2dNative", "FusedDepthwiseConv2dNative"):
            return self.emit_conv(node, data)
        if op == "BatchToSpaceND":
            return self.emit_dilated(node, data)
        if op == "Mean":
            return self.emit_mean(node, data)
        if op == "AvgPool":
            return self.emit_avgpool(node, data)
        if op == "ResizeBilinear":
            out = self.value(name)
            sizes = np.array([1, out.shape[3], out.shape[1], out.shape[2]], np.int64)
            mode = "align_corners" if attr_bool(node, "align_corners") else (
                "half_pixel" if attr_bool(node, "half_pixel_centers") else "asymmetric")
            empty = np.zeros((0,), np.float32)
            return self.node("Resize", [self.get(data[0]), self.const(empty, "roi"), self.const(empty, "scales"),
                                        self.const(sizes, "sizes")], name,
                             mode="linear", coordinate_transformation_mode=mode)
        if op in ("Slice", "StridedSlice"):
            return self.emit_slice(node, data)
        if op == "ConcatV2":
            axis = int(self.value(data[-1]))
            axis = NHWC_TO_NCHW_AXIS[axis % 4]
            return self.node("Concat", [self.get(i) for i in data[:-1]], name, axis=axis)
        if op in ("Split", "SplitV"):
            x = data[1] if op == "Split" else data[0]
            axis_ref = data[0] if op == "Split" else data[2]
            axis = NHWC_TO_NCHW_AXIS[int(self.value(axis_ref)) % 4]
            outs = self.values[name]
            sizes = [o.shape[int(self.value(axis_ref)) % 4] for o in outs]
            key = name + ":split"
            if key not in self.emitted:
                self.emitted[key] = self.node("Split", [self.get(x)], name, outputs=len(outs), axis=axis, split=sizes)
            return self.emitted[key][index]
        if op == "Pad":
            pads = np.asarray(self.value(data[1])).astype(np.int64)
            nchw = pads[NHWC_TO_NCHW_AXIS]
            return self.node("Pad", [self.get(data[0]), self.const(np.concatenate([nchw[:, 0], nchw[:, 1]]), "pads")],
                             name, mode="constant")
        raise NotImplementedError("cannot emit " + op + " " + name)

    def emit_binary(self, node, op, data):
        a, b = data
        name = node["name"]
        if op == "Mul":
            # Hard swish and hard sigmoid, written with Relu6 by the source graph.
            for m, r in ((a, b), (b, a)):
                if not self.is_var(r) or self.producer(r)["op"] != "Relu6":
                    continue
                if self.is_const_value(m, 1.0 / 6.0):
                    x, h = self.hard_sigmoid_of(r)
                    if h:
                        return h
                pm = self.producer(m)
                if self.is_var(m) and pm["op"] == "Mul":
                    c, x = pm["input"]
                    if self.is_var(c):
                        c, x = x, c
                    if self.is_const_value(c, 1.0 / 6.0):
                        xr, h = self.hard_sigmoid_of(r)
                        if h and short(xr) == short(x):
                            return self.node("Mul", [self.get(x), h], name)
        va, vb = self.is_var(a), self.is_var(b)
        if va and vb:
            onnx_op = {"Mul": "Mul", "AddV2": "Add", "Add": "Add", "Sub": "Sub", "RealDiv": "Div"}[op]
            sa, sb = self.value(a).shape, self.value(b).shape
            if np.prod(sa) < np.prod(sb) and onnx_op in ("Mul", "Add"):
                a, b = b, a
                sa, sb = sb, sa
            if onnx_op in ("Mul", "Add") and int(np.prod(sb)) == 1:
                raise NotImplementedError("broadcast of a single variable value: " + name)
            ea, eb = self.get(a), self.get(b)
            if onnx_op == "Mul" and sa != sb:
                # OpenCV takes Mul(x, HardSigmoid(y)) for HardSwish(y) without
                # checking that x is y: the broadcast factor goes first.
                ea, eb = eb, ea
            return self.node(onnx_op, [ea, eb], name)
        var, c, const_first = (a, b, False) if va else (b, a, True)
        cv = np.asarray(self.value(c), np.float32)
        if op == "Mul":
            return self.node("Mul", [self.get(var), self.const(self.channel_const(cv, var))], name)
        if op in ("AddV2", "Add"):
            return self.node("Add", [self.get(var), self.const(self.channel_const(cv, var))], name)
        if op == "Sub":
            if not const_first:
                return self.node("Add", [self.get(var), self.const(self.channel_const(-cv, var))], name)
            neg = self.node("Mul", [self.get(var), self.const(self.channel_const(np.float32(-1.0), var))], name)
            return self.node("Add", [neg, self.const(self.channel_const(cv, var))], name)
        if op == "RealDiv" and not const_first:
            return self.node("Mul", [self.get(var), self.const(self.channel_const(1.0 / cv, var))], name)
        raise NotImplementedError("constant form of " + op + " " + name)

    def emit_clip(self, node, data):
        # clip(x, lo, hi) as Max(Min(x, hi), lo) or Min(Max(x, lo), hi).
        outer = node
        inner = self.producer(data[0])
        bounds = {}
        bounds[outer["op"]] = float(np.asarray(self.value(data[1])).reshape(-1)[0])
        if inner["op"] not in ("Minimum", "Maximum") or inner["op"] == outer["op"]:
            raise NotImplementedError("lone " + node["op"])
        idata = [i for i in inner["input"] if not i.startswith("^")]
        bounds[inner["op"]] = float(np.asarray(self.value(idata[1])).reshape(-1)[0])
        lo, hi = bounds["Maximum"], bounds["Minimum"]
        x = self.get(idata[0])
        span = hi - lo
        h = self.node("HardSigmoid", [x], node["name"], alpha=1.0 / span, beta=-lo / span)
        if lo == 0.0 and hi == 1.0:
            return h
        channels = self.value(idata[0]).shape[3]
        h = self.node("Mul", [h, self.const(np.full((1, channels, 1, 1), span, np.float32))], node["name"])
        return self.node("Add", [h, self.const(np.full((1, channels, 1, 1), lo, np.float32))], node["name"])

    def conv_weights(self, node, data):
        w = np.asarray(self.value(data[1]), np.float32)
        depthwise = "Depthwise" in node["op"]
        if depthwise:
            kh, kw, cin, mult = w.shape
            return w.transpose(2, 3, 0, 1).reshape(cin * mult, 1, kh, kw), cin
        return w.transpose(3, 2, 0, 1), 1

    def finish_conv(self, node, data, x, pads, strides, dilations):
        weight, group = self.conv_weights(node, data)
        inputs = [x, self.const(weight, "w")]
        ops = fused_ops(node)
        if "BiasAdd" in ops:
            inputs.append(self.const(np.asarray(self.value(data[2]), np.float32).reshape(-1), "b"))
        out = self.node("Conv", inputs, node["name"], kernel_shape=list(weight.shape[2:]), strides=strides,
                        dilations=dilations, pads=pads, group=group)
        if "Relu" in ops:
            out = self.node("Relu", [out], node["name"])
        return out

    def conv_input(self, ref):
        """The input of a convolution with a preceding zero Pad folded in."""
        p = self.producer(ref)
        if p["op"] == "Pad" and self.is_var(ref):
            pads = np.asarray(self.value(p["input"][1])).astype(int)
            if pads[0].any() or pads[3].any():
                return ref, [0, 0, 0, 0]
            return p["input"][0], [int(pads[1][0]), int(pads[2][0]), int(pads[1][1]), int(pads[2][1])]
        return ref, [0, 0, 0, 0]

    def emit_conv(self, node, data):
        strides = attr_ints(node, "strides")[1:3]
        dilations = attr_ints(node, "dilations")[1:3]
        src, pads = self.conv_input(data[0])
        if attr_str(node, "padding") == "SAME":
            kh, kw = self.value(data[1]).shape[:2]
            shape = self.value(src).shape
            ph = same_pads(shape[1], kh, strides[0], dilations[0])
            pw = same_pads(shape[2], kw, strides[1], dilations[1])
            pads = [pads[0] + ph[0], pads[1] + pw[0], pads[2] + ph[1], pads[3] + pw[1]]
        return self.finish_conv(node, data, self.get(src), pads, strides, dilations)

    def emit_dilated(self, node, data):
        conv = self.producer(data[0])
        s2b = self.producer([i for i in conv["input"] if not i.startswith("^")][0])
        if "Depthwise" not in conv["op"] and "Conv2D" not in conv["op"] or s2b["op"] != "SpaceToBatchND":
            raise NotImplementedError("BatchToSpaceND without a convolution")
        block = [int(b) for b in np.asarray(self.value(s2b["input"][1]))]
        s2b_pads = np.asarray(self.value(s2b["input"][2])).astype(int)
        crops = np.asarray(self.value(data[2])).astype(int)
        if crops[:, 0].any() or attr_ints(conv, "strides") != [1, 1, 1, 1] or attr_str(conv, "padding") != "VALID":
            raise NotImplementedError("dilated convolution form")
        src, pads = self.conv_input(s2b["input"][0])
        cdata = [i for i in conv["input"] if not i.startswith("^")]
        kh, kw = self.value(cdata[1]).shape[:2]
        n = self.value(src).shape
        m = self.value(node["name"]).shape
        begin = [pads[0] + int(s2b_pads[0][0]), pads[1] + int(s2b_pads[1][0])]
        end = [m[1] - n[1] - begin[0] + block[0] * (kh - 1), m[2] - n[2] - begin[1] + block[1] * (kw - 1)]
        return self.finish_conv(conv, cdata, self.get(src), [begin[0], begin[1], end[0], end[1]], [1, 1], block)

    def emit_mean(self, node, data):
        axes = sorted(int(i) % 4 for i in np.asarray(self.value(data[1])).reshape(-1))
        if not attr_bool(node, "keep_dims"):
            raise NotImplementedError("Mean without keep_dims")
        x = self.get(data[0])
        if axes == [1, 2]:
            return self.node("GlobalAveragePool", [x], node["name"])
        if axes == [3]:
            c = self.value(data[0]).shape[3]
            return self.node("Conv", [x, self.const(np.full((1, c, 1, 1), 1.0 / c, np.float32), "w")], node["name"],
                             kernel_shape=[1, 1])
        raise NotImplementedError("Mean over %s" % axes)

    def emit_avgpool(self, node, data):
        k = attr_ints(node, "ksize")[1:3]
        s = attr_ints(node, "strides")[1:3]
        shape = self.value(data[0]).shape
        pads = [0, 0, 0, 0]
        if attr_str(node, "padding") == "SAME":
            ph, pw = same_pads(shape[1], k[0], s[0], 1), same_pads(shape[2], k[1], s[1], 1)
            pads = [ph[0], pw[0], ph[1], pw[1]]
        return self.node("AveragePool", [self.get(data[0])], node["name"], kernel_shape=k, strides=s, pads=pads,
                         count_include_pad=0)

    def emit_slice(self, node, data):
        x = self.value(data[0])
        out = self.value(node["name"])
        if node["op"] == "Slice":
            begin = [int(b) for b in np.asarray(self.value(data[1]))]
        else:
            begin = [int(b) for b in np.asarray(self.value(data[1]))]
            if attr_int(node, "shrink_axis_mask") or any(int(s) != 1 for s in np.asarray(self.value(data[3]))):
                raise NotImplementedError("strided slice of a variable")
            begin = [0 if attr_int(node, "begin_mask") & (1 << d) else b for d, b in enumerate(begin)]
        begin = [b % x.shape[d] if b < 0 else b for d, b in enumerate(begin)]
        changed = [d for d in range(4) if begin[d] != 0 or out.shape[d] != x.shape[d]]
        if not changed:
            return self.get(data[0])
        axes = sorted(NHWC_TO_NCHW_AXIS[d] for d in changed)
        axes = list(range(axes[0], axes[-1] + 1))
        starts, ends = [], []
        for ax in axes:
            d = NHWC_TO_NCHW_AXIS.index(ax)
            starts.append(begin[d])
            ends.append(begin[d] + out.shape[d])
        return self.node("Slice", [self.get(data[0]), self.const(np.array(starts, np.int64), "starts"),
                                   self.const(np.array(ends, np.int64), "ends"),
                                   self.const(np.array(axes, np.int64), "axes")], node["name"])

    def build(self):
        inputs, outputs = [], []
        for key in ("src", "r1i", "r2i", "r3i", "r4i"):
            if key == "src":
                shape = [1, 3, self.height, self.width]
            else:
                consumers = [n for n in self.nodes.values() if n["op"] == "BroadcastTo" and short(n["input"][0]) == key]
                nhwc = self.value(consumers[0]["name"]).shape
                shape = [nhwc[0], nhwc[3], nhwc[1], nhwc[2]]
            inputs.append(helper.make_tensor_value_info(key, TensorProto.FLOAT, shape))
        for key in ("pha", "fgr", "r1o", "r2o", "r3o", "r4o"):
            ref = self.signature["outputs"][key]["name"]
            nhwc = self.value(ref).shape
            self.onnx_nodes.append(helper.make_node("Identity", [self.get(ref)], [key], name=key))
            outputs.append(helper.make_tensor_value_info(key, TensorProto.FLOAT, [nhwc[0], nhwc[3], nhwc[1], nhwc[2]]))
        graph = helper.make_graph(self.onnx_nodes, "matting", inputs, outputs, self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="velorin-tools")
        model.ir_version = 6
        onnx.checker.check_model(model)
        return model


def shapes_of(model):
    inferred = shape_inference.infer_shapes(model)
    values = list(inferred.graph.value_info) + list(inferred.graph.input) + list(inferred.graph.output)
    shapes = {v.name: [d.dim_value for d in v.type.tensor_type.shape.dim] for v in values}
    shapes.update({t.name: list(t.dims) for t in model.graph.initializer})
    return shapes


def drop_dead_nodes(graph):
    needed = {o.name for o in graph.output}
    kept = []
    for n in reversed(graph.node):
        if any(o in needed for o in n.output):
            kept.append(n)
            needed.update(n.input)
    kept.reverse()
    del graph.node[:]
    graph.node.extend(kept)
    initializers = [t for t in graph.initializer if t.name in needed]
    del graph.initializer[:]
    graph.initializer.extend(initializers)


def matte_only(model):
    """Leaves out the foreground picture ("fgr"), which nothing reads, and
    computes the full-size end of the network for the matte's channel alone.

    The guided filter works on four channels (three of colour, one of alpha)
    from its per-channel box filters to the coefficients that are scaled up
    to the input size, combined with the picture and split. Once the colour
    channels are unused, the split's alpha channel is asked for instead: each
    per-element operation, concatenation, resize and depthwise convolution on
    the way is made again for that channel alone, back to where the channels
    are made, and the four-channel nodes nothing else reads are dropped. The
    matte's arithmetic is the same."""
    graph = model.graph
    outputs = [o for o in graph.output if o.name != "fgr"]
    del graph.output[:]
    graph.output.extend(outputs)
    drop_dead_nodes(graph)
    shapes = shapes_of(model)
    full = shapes["src"][2:]
    producer = {o: n for n in graph.node for o in n.output}
    counter = [0]

    def fresh(base):
        counter[0] += 1
        return "%s_matte_%d" % (base, counter[0])

    def const(array, base):
        name = fresh(base)
        graph.initializer.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        shapes[name] = list(array.shape)
        return name

    constants = {t.name: t for t in graph.initializer}
    narrowed = {}

    def depthwise(n):
        attrs = {a.name: helper.get_attribute_value(a) for a in n.attribute}
        w = shapes[n.input[1]]
        return n.op_type == "Conv" and n.input[1] in constants and w[1] == 1 and attrs.get("group", 1) == w[0]

    def narrow(ref, start, end, made):
        """Channels [start, end) of `ref`, made of new nodes appended to `made`."""
        shape = shapes[ref]
        if start == 0 and end == shape[1]:
            return ref
        if (ref, start, end) in narrowed:
            return narrowed[(ref, start, end)]
        if ref in constants:
            out = const(numpy_helper.to_array(constants[ref])[:, start:end], ref)
            narrowed[(ref, start, end)] = out
            return out
        n = producer.get(ref)
        out = fresh(ref)
        if n is not None and n.op_type in ("Add", "Sub", "Mul", "Div"):
            operands = [x if shapes[x][1] == 1 else narrow(x, start, end, made) for x in n.input]
            made.append(helper.make_node(n.op_type, operands, [out], name=out))
        elif n is not None and depthwise(n):
            weights = numpy_helper.to_array(constants[n.input[1]])[start:end]
            operands = [narrow(n.input[0], start, end, made), const(weights, n.input[1])]
            if len(n.input) > 2:
                operands.append(const(numpy_helper.to_array(constants[n.input[2]])[start:end], n.input[2]))
            made.append(helper.make_node("Conv", operands, [out], name=out))
            made[-1].attribute.extend(a for a in n.attribute if a.name != "group")
            made[-1].attribute.append(helper.make_attribute("group", end - start))
        elif n is not None and shape[2:] == full and n.op_type == "Resize" and len(n.input) == 4:
            x = narrow(n.input[0], start, end, made)
            sizes = const(np.array([shape[0], end - start] + shape[2:], np.int64), "sizes")
            made.append(helper.make_node("Resize", [x, n.input[1], n.input[2], sizes], [out], name=out))
            made[-1].attribute.extend(n.attribute)
        elif n is not None and n.op_type == "Concat" and helper.get_attribute_value(n.attribute[0]) == 1:
            offset = 0
            for x in n.input:
                c = shapes[x][1]
                if offset <= start and end <= offset + c:
                    return narrow(x, start - offset, end - offset, made)
                offset += c
            raise NotImplementedError("a channel range across concatenated tensors")
        else:
            made.append(helper.make_node("Slice", [ref, const(np.array([start], np.int64), "starts"),
                                                   const(np.array([end], np.int64), "ends"),
                                                   const(np.array([1], np.int64), "axes")], [out], name=out))
        shapes[out] = [shape[0], end - start] + shape[2:]
        narrowed[(ref, start, end)] = out
        return out

    consumers = {}
    for n in graph.node:
        for i in n.input:
            consumers.setdefault(i, []).append(n)
    nodes = []
    for n in graph.node:
        used = [o for o in n.output if o in consumers or o in {x.name for x in graph.output}]
        if n.op_type != "Split" or len(used) == len(n.output) or shapes[n.input[0]][2:] != full:
            nodes.append(n)
            continue
        sizes = helper.get_attribute_value(next(a for a in n.attribute if a.name == "split"))
        start = 0
        for o, size in zip(n.output, sizes):
            if o in used:
                made = []
                ref = narrow(n.input[0], start, start + size, made)
                nodes.extend(made)
                for c in consumers.get(o, []):
                    c.input[:] = [ref if i == o else i for i in c.input]
            start += size
    del graph.node[:]
    graph.node.extend(nodes)
    drop_dead_nodes(graph)
    return model


def drop_unread_channels(model):
    """Computes only the channels that a split of a convolution's output
    passes on. The matte's projection makes the foreground's three colour
    channels beside the alpha, and once `matte_only` has left the foreground
    out nothing reads them: the convolution is made again for the channels
    read alone, from its weights' rows, under the split's output name. The
    arithmetic is the same."""
    graph = model.graph
    constants = {t.name: t for t in graph.initializer}
    outputs = {o.name for o in graph.output}
    consumers = {}
    for n in graph.node:
        for i in n.input:
            consumers.setdefault(i, []).append(n)
    producer = {o: n for n in graph.node for o in n.output}
    for split in list(graph.node):
        if split.op_type != "Split":
            continue
        attrs = {a.name: helper.get_attribute_value(a) for a in split.attribute}
        used = [o for o in split.output if o in consumers or o in outputs]
        conv = producer.get(split.input[0])
        if len(used) != 1 or attrs.get("axis") != 1 or "split" not in attrs or conv is None or \
                conv.op_type != "Conv" or conv.output[0] in outputs or len(consumers[conv.output[0]]) != 1:
            continue
        conv_attrs = {a.name: helper.get_attribute_value(a) for a in conv.attribute}
        if conv_attrs.get("group", 1) != 1 or any(i not in constants for i in conv.input[1:]):
            continue
        index = list(split.output).index(used[0])
        start = sum(attrs["split"][:index])
        end = start + attrs["split"][index]
        operands = [conv.input[0]]
        for i in conv.input[1:]:
            name = "%s_read_%d_%d" % (i, start, end)
            array = numpy_helper.to_array(constants[i])[start:end]
            graph.initializer.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
            operands.append(name)
        narrowed = helper.make_node("Conv", operands, [used[0]], name=used[0])
        narrowed.attribute.extend(conv.attribute)
        graph.node.insert(list(graph.node).index(split), narrowed)
        graph.node.remove(split)
    drop_dead_nodes(graph)
    return model


def fold_channel_affine(model):
    """Folds a per-channel scale or shift that alone reads a convolution's
    output into the convolution's weights and bias.

    The source graph keeps some batch normalisations as a multiplication and
    an addition after a bias-less convolution; folded, the convolution's
    activation follows the convolution itself (and is computed inside it),
    and two passes over the tensor are gone. Each folded constant must have
    the [1, C, 1, 1] shape of the convolution's output channels."""
    graph = model.graph
    constants = {t.name: t for t in graph.initializer}
    outputs = {o.name for o in graph.output}
    changed = True
    while changed:
        changed = False
        consumers = {}
        for n in graph.node:
            for i in n.input:
                consumers.setdefault(i, []).append(n)
        for conv in graph.node:
            if conv.op_type != "Conv" or conv.input[1] not in constants or conv.output[0] in outputs:
                continue
            readers = consumers.get(conv.output[0], [])
            if len(readers) != 1 or readers[0].op_type not in ("Mul", "Add"):
                continue
            op = readers[0]
            others = [i for i in op.input if i != conv.output[0]]
            if len(others) != 1 or others[0] not in constants:
                continue
            weights = numpy_helper.to_array(constants[conv.input[1]]).astype(np.float32)
            c = numpy_helper.to_array(constants[others[0]]).astype(np.float32)
            if c.shape != (1, weights.shape[0], 1, 1):
                continue
            c = c.reshape(-1)
            if len(conv.input) > 2:
                bias = numpy_helper.to_array(constants[conv.input[2]]).astype(np.float32)
            else:
                bias = np.zeros(weights.shape[0], np.float32)
            if op.op_type == "Mul":
                weights = weights * c.reshape(-1, 1, 1, 1)
                bias = bias * c
            else:
                bias = bias + c
            # New constants: the old ones may be read elsewhere.
            names = []
            for array, base in ((weights, conv.input[1]), (bias, conv.input[2] if len(conv.input) > 2 else "b")):
                name = "%s_folded_%d" % (base, len(graph.initializer))
                tensor = numpy_helper.from_array(np.ascontiguousarray(array), name)
                graph.initializer.append(tensor)
                constants[name] = tensor
                names.append(name)
            conv.input[:] = [conv.input[0]] + names
            conv.output[0] = op.output[0]
            graph.node.remove(op)
            changed = True
            break
    drop_dead_nodes(graph)
    return model


def picture_ends(model):
    """Leaves the two ends of the network that work at the picture's full size
    to the loader, which computes each in one pass over the picture.

    At the start, the graph scales the picture bilinearly (half-pixel
    centres) to the encoder's size and takes the channel mean of the
    full-size picture; at the end, it enlarges the guided filter's two
    coefficient planes bilinearly to the full size and makes the matte
    clip(scale x mean + offset, 0, 1). Here the graph's "src" becomes the
    scaled picture itself, and its matte outputs are the two coefficient
    planes "pha_scale" and "pha_offset" (a little smaller than the encoder's
    input: the box filters leave out the border); `describe` says so.
    Returns the full-size picture shape and the coefficients' shape."""
    graph = model.graph
    shapes = shapes_of(model)
    full = shapes["src"]
    readers = [n for n in graph.node if "src" in n.input]
    resize = [n for n in readers if n.op_type == "Resize"]
    mean = [n for n in readers if n.op_type == "Conv"]
    if len(readers) != 2 or len(resize) != 1 or len(mean) != 1:
        raise NotImplementedError("the picture is read by other nodes than one resize and one mean")
    resize, mean = resize[0], mean[0]
    small = shapes[resize.output[0]]
    producer = {o: n for n in graph.node for o in n.output}
    pha = producer["pha"]
    clip = producer[pha.input[0]]
    add = producer[clip.input[0]]
    if clip.op_type != "HardSigmoid" or add.op_type != "Add":
        raise NotImplementedError("the matte is not clip(scale x mean + offset)")
    mul, offset = producer[add.input[0]], producer[add.input[1]]
    if mul.op_type != "Mul":
        mul, offset = offset, mul
    scale = producer[[i for i in mul.input if i != mean.output[0]][0]]
    if mul.op_type != "Mul" or mean.output[0] not in mul.input or scale.op_type != "Resize" or \
            offset.op_type != "Resize":
        raise NotImplementedError("the matte is not clip(scale x mean + offset)")
    coefficients = shapes[scale.input[0]]
    if shapes[offset.input[0]] != coefficients or coefficients[1] != 1:
        raise NotImplementedError("the coefficient planes differ")
    for n in graph.node:
        n.input[:] = ["src" if i == resize.output[0] else i for i in n.input]
    graph.node.remove(resize)
    pha.input[:] = [scale.input[0]]
    pha.output[:] = ["pha_scale"]
    pha.name = "pha_scale"
    graph.node.append(helper.make_node("Identity", [offset.input[0]], ["pha_offset"], name="pha_offset"))
    outputs = [o for o in graph.output if o.name != "pha"]
    del graph.output[:]
    graph.output.extend([helper.make_tensor_value_info("pha_scale", TensorProto.FLOAT, coefficients),
                         helper.make_tensor_value_info("pha_offset", TensorProto.FLOAT, coefficients)])
    graph.output.extend(outputs)
    del graph.input[0].type.tensor_type.shape.dim[:]
    graph.input[0].type.tensor_type.shape.dim.extend(
        onnx.TensorShapeProto.Dimension(dim_value=d) for d in small)
    drop_dead_nodes(graph)
    return full, coefficients


def reference_feeds(width, height, ratio, src_nhwc=None):
    src = src_nhwc if src_nhwc is not None else np.zeros((1, height, width, 3), np.float32)
    zero = np.zeros((1, 1, 1, 1), np.float32)
    return {"src": src, "r1i": zero, "r2i": zero, "r3i": zero, "r4i": zero,
            "downsample_ratio": np.array(ratio, np.float32)}


def convert(json_path, bin_path, width, height, ratio):
    with open(json_path) as f:
        model = json.load(f)
    with open(bin_path, "rb") as f:
        blob = f.read()
    c = Converter(model, blob, width, height, ratio)
    c.evaluate(reference_feeds(width, height, ratio))
    model = fold_channel_affine(drop_unread_channels(matte_only(c.build())))
    ends = picture_ends(model)
    onnx.checker.check_model(model)
    return c, model, ends


def describe(model, ends):
    """What the loader needs to know of the model besides the graph: every
    input and output with its shape, and which of them are pictures. The
    recurrent inputs may be left out by the caller (they are fed as zeros).
    The picture "src" has the full size `full` and reaches the graph scaled
    to the graph's input size ("graphShape"); the matte "pha" has the full
    size and is made from the graph's two coefficient planes and the picture
    ("guided", see `picture_ends`)."""
    full, coefficients = ends
    def shape(v):
        return [d.dim_value for d in v.type.tensor_type.shape.dim]
    inputs = []
    for v in model.graph.input:
        if v.name == "src":
            inputs.append({"name": "src", "kind": "image", "shape": full, "graphShape": shape(v), "optional": False})
        else:
            inputs.append({"name": v.name, "kind": "array", "shape": shape(v), "optional": True})
    outputs = [{"name": "pha", "kind": "image", "shape": [1, 1] + full[2:],
                "guided": {"picture": "src", "scale": "pha_scale", "offset": "pha_offset",
                           "shape": coefficients}}]
    for v in model.graph.output:
        if v.name not in ("pha_scale", "pha_offset"):
            outputs.append({"name": v.name, "kind": "array", "shape": shape(v)})
    return {"format": 1, "graph": "model.onnx", "inputs": inputs, "outputs": outputs}


def main(argv):
    if len(argv) != 7:
        sys.stderr.write(__doc__)
        return 2
    _, out, ends = convert(argv[1], argv[2], int(argv[3]), int(argv[4]), float(argv[5]))
    onnx.save(out, argv[6])
    with open(argv[6][: -len(".onnx")] + ".json" if argv[6].endswith(".onnx") else argv[6] + ".json", "w") as f:
        json.dump(describe(out, ends), f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
