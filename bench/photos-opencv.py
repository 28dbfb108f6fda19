#!/usr/bin/python3
"""Face crops as a careful OpenCV user writes them, for bench/photos.

Each photo is decoded by libjpeg at a reduced size (cv2.IMREAD_REDUCED_*;
half by default: the bench's face crops, some 1600 x 2130 of the photo, are
then still shrunk into 480 x 640, where a quarter would enlarge them),
searched with OpenCV's Haar cascade for frontal faces (from opencv-data) on
a grey copy about --detect-width pixels wide, down to the same smallest face
as vizcrop's default (a --face-share of the shorter side), and each face is
cut out as vizcrop's --faces does by default: the box grown by --margin of
its size on every side, widened or heightened about its centre to the
output's shape, shrunk to fit the photo and moved inside it, resized to
--out-size (area filter) and written as JPEG of --quality (4:2:0). One file
a face, NAME.jpg for the first and NAME-K.jpg for the others.

A pool of --processes workers takes the photos one at a time (one process,
no pool, with --processes 1, so that a memory measure of the process is that
of one worker). On standard output, for each photo, "# PATH" and then
"0,X,Y,WIDTH,HEIGHT" a face: the detector's box, in the photo's whole
pixels, in the form of vizcrop --print-rects.

  photos-opencv.py --out DIR [--processes N] [--reduce 1|2|4|8] PHOTO...
"""
import argparse
import multiprocessing
import os
import sys

import cv2

CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"
READ_FLAGS = {1: cv2.IMREAD_COLOR, 2: cv2.IMREAD_REDUCED_COLOR_2,
              4: cv2.IMREAD_REDUCED_COLOR_4, 8: cv2.IMREAD_REDUCED_COLOR_8}

settings = None
cascade = None


def start_worker(args):
    global settings, cascade
    settings = args
    cv2.setNumThreads(1)  # the pool is the parallelism
    cascade = cv2.CascadeClassifier(CASCADE)
    if cascade.empty():
        raise SystemExit("photos-opencv: cannot read " + CASCADE)


def crop_box(face, margin, aspect, width, height):
    """vizcrop's box: grown, shaped about its centre, fitted and moved inside."""
    x, y, w, h = face
    x, y, w, h = x - margin * w, y - margin * h, w * (1 + 2 * margin), h * (1 + 2 * margin)
    cx, cy = x + w / 2, y + h / 2
    if w < h * aspect:
        w = h * aspect
    else:
        h = w / aspect
    shrink = min(1.0, width / w, height / h)
    w, h = round(w * shrink), round(h * shrink)
    x = round(min(max(cx - w / 2, 0), width - w))
    y = round(min(max(cy - h / 2, 0), height - h))
    return x, y, w, h


def process(path):
    s = settings
    picture = cv2.imread(path, READ_FLAGS[s.reduce])
    if picture is None:
        return path, None
    height, width = picture.shape[:2]
    grey = cv2.cvtColor(picture, cv2.COLOR_BGR2GRAY)
    zoom = min(1.0, s.detect_width / width)
    if zoom < 1.0:
        grey = cv2.resize(grey, (round(width * zoom), round(height * zoom)),
                          interpolation=cv2.INTER_AREA)
    smallest = max(24, min(grey.shape[:2]) // s.face_share)
    found = cascade.detectMultiScale(grey, scaleFactor=1.1, minNeighbors=5,
                                     minSize=(smallest, smallest))
    out_w, out_h = s.out_size
    name = os.path.splitext(os.path.basename(path))[0]
    boxes = []
    for k, face in enumerate(sorted((tuple(int(v) for v in f) for f in found))):
        face = tuple(v / zoom for v in face)
        boxes.append(tuple(round(v * s.reduce) for v in face))
        x, y, w, h = crop_box(face, s.margin, out_w / out_h, width, height)
        piece = cv2.resize(picture[y:y + h, x:x + w], (out_w, out_h),
                           interpolation=cv2.INTER_AREA)
        target = os.path.join(s.out, name + (".jpg" if k == 0 else "-%d.jpg" % (k + 1)))
        cv2.imwrite(target, piece, [cv2.IMWRITE_JPEG_QUALITY, s.quality])
    return path, boxes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("photos", nargs="+")
    parser.add_argument("--out", required=True)
    parser.add_argument("--processes", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--reduce", type=int, choices=sorted(READ_FLAGS), default=2)
    parser.add_argument("--detect-width", type=int, default=640)
    parser.add_argument("--face-share", type=int, default=16)
    parser.add_argument("--margin", type=float, default=0.6)
    parser.add_argument("--out-size", default="480x640",
                        type=lambda t: tuple(int(v) for v in t.split("x")))
    parser.add_argument("--quality", type=int, default=90)
    args = parser.parse_args()

    if args.processes == 1:
        start_worker(args)
        results = map(process, args.photos)
    else:
        pool = multiprocessing.Pool(args.processes, start_worker, (args,))
        results = pool.imap_unordered(process, args.photos)
    failed = 0
    for path, boxes in results:
        if boxes is None:
            print("photos-opencv: cannot read " + path, file=sys.stderr)
            failed += 1
            continue
        print("# " + path)
        for box in boxes:
            print("0,%d,%d,%d,%d" % box)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
