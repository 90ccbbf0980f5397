#!/usr/bin/python3
"""Screenshots of the settings UI: converts the BMPs that qlumen-ui writes to
PNG, and compares them with reference pictures.

  screenshots.py png FOLDER
      writes FOLDER/NAME.png beside every FOLDER/NAME.bmp
  screenshots.py compare FOLDER REFERENCE_FOLDER [--update]
      converts as above, then compares each reference REFERENCE_FOLDER/NAME.png
      with FOLDER/NAME.png; --update copies the new pictures over the
      references instead

Two pictures match when they have the same size and at most 0.5 % of their
pixels differ by more than 48 in any colour channel, with a mean absolute
difference of at most 2.0 per channel. That absorbs anti-aliasing and font
hinting that can shift between machines while a missing bitmap, a moved
control or a wrong text fails. The differing pixels of a failed comparison
are drawn in red over the picture in FOLDER/NAME-diff.png.
"""

import argparse
import shutil
import sys
from pathlib import Path

from PIL import Image, ImageChops

CHANNEL_TOLERANCE = 48
MAX_DIFFERING_SHARE = 0.005
MAX_MEAN_DIFFERENCE = 2.0


def to_png(folder: Path) -> list[Path]:
    written = []
    for bmp in sorted(folder.glob("*.bmp")):
        png = bmp.with_suffix(".png")
        with Image.open(bmp) as image:
            image.convert("RGB").save(png, optimize=True)
        written.append(png)
    return written


def compare(actual: Path, reference: Path) -> tuple[bool, str]:
    with Image.open(actual) as a, Image.open(reference) as r:
        a = a.convert("RGB")
        r = r.convert("RGB")
        if a.size != r.size:
            return False, f"size {a.size[0]}x{a.size[1]}, reference {r.size[0]}x{r.size[1]}"
        difference = ImageChops.difference(a, r)
        pixels = a.size[0] * a.size[1]
        channels = difference.getdata()
        differing = 0
        total = 0
        mask = Image.new("L", a.size, 0)
        mask_pixels = mask.load()
        width = a.size[0]
        for index, (dr, dg, db) in enumerate(channels):
            total += dr + dg + db
            if max(dr, dg, db) > CHANNEL_TOLERANCE:
                differing += 1
                mask_pixels[index % width, index // width] = 255
        share = differing / pixels
        mean = total / (pixels * 3)
        ok = share <= MAX_DIFFERING_SHARE and mean <= MAX_MEAN_DIFFERENCE
        summary = f"{differing} of {pixels} pixels differ ({share:.2%}), mean difference {mean:.2f}"
        if not ok:
            overlay = a.copy()
            overlay.paste((255, 0, 0), mask=mask)
            overlay.save(actual.with_name(actual.stem + "-diff.png"))
        return ok, summary


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    png = commands.add_parser("png")
    png.add_argument("folder", type=Path)
    cmp = commands.add_parser("compare")
    cmp.add_argument("folder", type=Path)
    cmp.add_argument("reference", type=Path)
    cmp.add_argument("--update", action="store_true")
    arguments = parser.parse_args()

    written = to_png(arguments.folder)
    if arguments.command == "png":
        for path in written:
            print(f"screenshots: {path}")
        return 0 if written else 1

    if arguments.update:
        arguments.reference.mkdir(parents=True, exist_ok=True)
        for path in written:
            shutil.copyfile(path, arguments.reference / path.name)
            print(f"screenshots: updated {arguments.reference / path.name}")
        return 0 if written else 1

    references = sorted(arguments.reference.glob("*.png"))
    if not references:
        print(f"screenshots: no reference pictures in {arguments.reference}", file=sys.stderr)
        return 1
    failures = 0
    for reference in references:
        actual = arguments.folder / reference.name
        if not actual.exists():
            print(f"screenshots: {reference.name}: no screenshot was taken", file=sys.stderr)
            failures += 1
            continue
        ok, summary = compare(actual, reference)
        print(f"screenshots: {reference.name}: {'matches' if ok else 'DIFFERS'}: {summary}")
        failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
