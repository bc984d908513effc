#!/usr/bin/env python3
"""Writes the default scene that `tools/run.sh` shows when no model is given: an ASCII FBX 7.5 file
with what a modelling tool's exporter writes — per-corner normals and UVs, two materials assigned per
polygon, quads and n-gons — and a clip that turns the model once around its upright axis.

Usage: make-demo-scene.py OUTPUT.fbx [--segments N]
"""

import argparse
import math
import sys

TICKS_PER_SECOND = 46186158000
CLIP_SECONDS = 4


def torus(segments, sides, major, minor):
    """Vertices, quads (as index lists) and per-corner normals of a torus lying in the XZ plane."""
    vertices, normals_at = [], []
    for i in range(segments):
        u = 2 * math.pi * i / segments
        for j in range(sides):
            v = 2 * math.pi * j / sides
            nx, ny, nz = math.cos(v) * math.cos(u), math.sin(v), math.cos(v) * math.sin(u)
            vertices.append((math.cos(u) * (major + minor * math.cos(v)), minor * math.sin(v),
                             math.sin(u) * (major + minor * math.cos(v))))
            normals_at.append((nx, ny, nz))
    polygons = []
    for i in range(segments):
        for j in range(sides):
            a = i * sides + j
            b = ((i + 1) % segments) * sides + j
            c = ((i + 1) % segments) * sides + (j + 1) % sides
            d = i * sides + (j + 1) % sides
            polygons.append([a, d, c, b])
    uvs = [((i % segments) / segments, (j % sides) / sides) for i in range(segments) for j in range(sides)]
    return vertices, polygons, [[normals_at[k] for k in p] for p in polygons], [[uvs[k] for k in p] for p in polygons]


def pedestal(base, corners, radius, height, y):
    """A prism under the torus: two n-gon caps and quad sides, flat-shaded as exporters write it."""
    vertices, polygons, normals, uvs = [], [], [], []
    for level in (y, y + height):
        for k in range(corners):
            a = 2 * math.pi * k / corners
            vertices.append((radius * math.cos(a), level, radius * math.sin(a)))
    top = [base + corners + k for k in range(corners)]
    bottom = [base + k for k in reversed(range(corners))]
    for cap, ny in ((top, 1.0), (bottom, -1.0)):
        polygons.append(cap)
        normals.append([(0.0, ny, 0.0)] * corners)
        uvs.append([(0.5 + 0.5 * math.cos(2 * math.pi * (k - base) / corners),
                     0.5 + 0.5 * math.sin(2 * math.pi * (k - base) / corners)) for k in cap])
    for k in range(corners):
        n = (k + 1) % corners
        polygons.append([base + k, base + n, base + corners + n, base + corners + k])
        a = 2 * math.pi * (k + 0.5) / corners
        normals.append([(math.cos(a), 0.0, math.sin(a))] * 4)
        uvs.append([(k / corners, 0.0), ((k + 1) / corners, 0.0), ((k + 1) / corners, 1.0), (k / corners, 1.0)])
    return vertices, polygons, normals, uvs


def numbers(values):
    return ",".join(str(v) if isinstance(v, int) else f"{v:.6g}" for v in values)


def array(name, values, indent):
    return f"{indent}{name}: *{len(values)} {{\n{indent}\ta: {numbers(values)}\n{indent}}}\n"


def geometry(object_id, name, vertices, polygons, normals, uvs, materials):
    flat_vertices = [c for v in vertices for c in v]
    index = []
    for polygon in polygons:
        index += polygon[:-1] + [-polygon[-1] - 1]
    flat_normals = [c for corners in normals for n in corners for c in n]
    flat_uvs = [c for corners in uvs for uv in corners for c in uv]
    t = "\t\t"
    text = f'\tGeometry: {object_id}, "Geometry::{name}", "Mesh" {{\n'
    text += array("Vertices", flat_vertices, t)
    text += array("PolygonVertexIndex", index, t)
    text += f'{t}GeometryVersion: 124\n'
    text += f'{t}LayerElementNormal: 0 {{\n{t}\tVersion: 102\n{t}\tName: ""\n'
    text += f'{t}\tMappingInformationType: "ByPolygonVertex"\n{t}\tReferenceInformationType: "Direct"\n'
    text += array("Normals", flat_normals, t + "\t") + f"{t}}}\n"
    text += f'{t}LayerElementUV: 0 {{\n{t}\tVersion: 101\n{t}\tName: "map1"\n'
    text += f'{t}\tMappingInformationType: "ByPolygonVertex"\n{t}\tReferenceInformationType: "IndexToDirect"\n'
    text += array("UV", flat_uvs, t + "\t") + array("UVIndex", list(range(len(flat_uvs) // 2)), t + "\t") + f"{t}}}\n"
    text += f'{t}LayerElementMaterial: 0 {{\n{t}\tVersion: 101\n'
    text += f'{t}\tMappingInformationType: "ByPolygon"\n{t}\tReferenceInformationType: "IndexToDirect"\n'
    text += array("Materials", materials, t + "\t") + f"{t}}}\n"
    text += f"{t}Layer: 0 {{\n{t}\tVersion: 100\n"
    for kind in ("LayerElementNormal", "LayerElementUV", "LayerElementMaterial"):
        text += f'{t}\tLayerElement:  {{\n{t}\t\tType: "{kind}"\n{t}\t\tTypedIndex: 0\n{t}\t}}\n'
    text += f"{t}}}\n\t}}\n"
    return text


def material(object_id, name, shading, diffuse, specular=None):
    text = f'\tMaterial: {object_id}, "Material::{name}", "" {{\n\t\tShadingModel: "{shading}"\n\t\tProperties70:  {{\n'
    text += f'\t\t\tP: "DiffuseColor", "Color", "", "A",{numbers(diffuse)}\n'
    text += '\t\t\tP: "DiffuseFactor", "Number", "", "A",1\n'
    if specular:
        text += f'\t\t\tP: "SpecularColor", "Color", "", "A",{numbers(specular)}\n'
        text += '\t\t\tP: "ShininessExponent", "Number", "", "A",32\n'
    return text + "\t\t}\n\t}\n"


def curve(object_id, times, values):
    t = "\t\t"
    text = f'\tAnimationCurve: {object_id}, "AnimCurve::", "" {{\n{t}Default: 0\n{t}KeyVer: 4009\n'
    text += array("KeyTime", times, t) + array("KeyValueFloat", values, t)
    text += array("KeyAttrFlags", [264], t)  # linear interpolation
    text += array("KeyAttrDataFloat", [0, 0, 218434821, 0], t)
    text += array("KeyAttrRefCount", [len(times)], t)
    return text + "\t}\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--segments", type=int, default=48, help="torus segments (detail)")
    args = parser.parse_args()
    segments = max(3, args.segments)

    knot = torus(segments, max(3, segments // 2), 1.0, 0.35)
    # Alternate the two materials in bands so both passes are exercised.
    knot_materials = [(p // max(1, segments // 2)) % 2 for p in range(len(knot[1]))]
    stand = pedestal(0, 7, 1.2, 0.3, -0.8)
    stand_materials = [0] * len(stand[1])

    stop = CLIP_SECONDS * TICKS_PER_SECOND
    keys = 9
    times = [stop * k // (keys - 1) for k in range(keys)]
    angles = [360.0 * k / (keys - 1) for k in range(keys)]

    out = ["; FBX 7.5.0 project file\n",
           "; HalvoViewer demo scene: a turning torus above a heptagonal stand.\n",
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n",
           '\tCreator: "HalvoViewer demo scene generator"\n}\n',
           "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n",
           '\t\tP: "UpAxis", "int", "Integer", "",1\n',
           '\t\tP: "TimeMode", "enum", "", "",6\n',
           '\t\tP: "TimeSpanStart", "KTime", "Time", "",0\n',
           f'\t\tP: "TimeSpanStop", "KTime", "Time", "",{stop}\n',
           "\t}\n}\n", "Objects:  {\n"]
    out.append(geometry(100, "Torus", *knot, knot_materials))
    out.append(geometry(101, "Stand", *stand, stand_materials))
    out.append('\tModel: 1, "Model::Torus", "Mesh" {\n\t\tProperties70:  {\n'
               '\t\t\tP: "Lcl Rotation", "Lcl Rotation", "", "A",20,0,0\n\t\t}\n\t}\n')
    out.append('\tModel: 2, "Model::Stand", "Mesh" {\n\t}\n')
    out.append('\tNodeAttribute: 10, "NodeAttribute::Sun", "Light" {\n\t\tProperties70:  {\n'
               '\t\t\tP: "LightType", "enum", "", "",1\n\t\t}\n\t}\n')
    out.append('\tModel: 3, "Model::Sun", "Light" {\n\t\tProperties70:  {\n'
               '\t\t\tP: "Lcl Rotation", "Lcl Rotation", "", "A",-50,30,0\n\t\t}\n\t}\n')
    out.append(material(200, "Copper", "phong", (0.85, 0.45, 0.2), (1, 0.9, 0.8)))
    out.append(material(201, "Slate", "lambert", (0.25, 0.4, 0.6)))
    out.append(f'\tAnimationStack: 300, "AnimStack::Turn", "" {{\n\t\tProperties70:  {{\n'
               f'\t\t\tP: "LocalStop", "KTime", "Time", "",{stop}\n'
               f'\t\t\tP: "ReferenceStop", "KTime", "Time", "",{stop}\n\t\t}}\n\t}}\n')
    out.append('\tAnimationLayer: 301, "AnimLayer::BaseLayer", "" {\n\t}\n')
    out.append('\tAnimationCurveNode: 302, "AnimCurveNode::R", "" {\n\t\tProperties70:  {\n'
               '\t\t\tP: "d|X", "Number", "", "A",20\n\t\t\tP: "d|Y", "Number", "", "A",0\n'
               '\t\t\tP: "d|Z", "Number", "", "A",0\n\t\t}\n\t}\n')
    out.append(curve(303, times, angles))
    out.append("}\nConnections:  {\n")
    for child, parent in ((1, 0), (2, 0), (3, 0), (100, 1), (101, 2), (10, 3), (200, 1), (201, 1), (201, 2),
                          (301, 300), (302, 301)):
        out.append(f'\tC: "OO",{child},{parent}\n')
    out.append('\tC: "OP",302,1, "Lcl Rotation"\n\tC: "OP",303,302, "d|Y"\n}\n')

    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
