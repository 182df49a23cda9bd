// Reads the PNG screenshots the browser takes (8-bit RGB or RGBA, not interlaced) into
// RGBA pixels, and measures regions of them the way a person would look at the picture.
import zlib from 'node:zlib';

export function decodePng(buf) {
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let pos = 8, w = 0, h = 0, type = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const kind = buf.toString('latin1', pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (kind === 'IHDR') {
      w = body.readUInt32BE(0);
      h = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('only 8-bit, non-interlaced PNGs');
      type = body[9];
    } else if (kind === 'IDAT') {
      idat.push(body);
    } else if (kind === 'IEND') {
      break;
    }
    pos += 12 + len;
  }
  const bpp = type === 6 ? 4 : type === 2 ? 3 : 0;
  if (!bpp) throw new Error('only RGB and RGBA PNGs');
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = w * bpp;
  const out = new Uint8Array(w * h * 4);
  let prev = new Uint8Array(stride);
  for (let y = 0; y < h; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const cur = new Uint8Array(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let p = line[i];
      if (filter === 1) p += a;
      else if (filter === 2) p += b;
      else if (filter === 3) p += (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      cur[i] = p & 255;
    }
    for (let x = 0; x < w; ++x) {
      out[(y * w + x) * 4] = cur[x * bpp];
      out[(y * w + x) * 4 + 1] = cur[x * bpp + 1];
      out[(y * w + x) * 4 + 2] = cur[x * bpp + 2];
      out[(y * w + x) * 4 + 3] = bpp === 4 ? cur[x * bpp + 3] : 255;
    }
    prev = cur;
  }
  return { width: w, height: h, pixels: out };
}

// Mean colour (0..1) and the spread of brightness (detail) of a rectangle in pixels.
export function region(img, x0, y0, x1, y1) {
  let r = 0, g = 0, b = 0, l = 0, l2 = 0, n = 0;
  for (let y = Math.max(0, Math.floor(y0)); y < Math.min(img.height, Math.floor(y1)); ++y)
    for (let x = Math.max(0, Math.floor(x0)); x < Math.min(img.width, Math.floor(x1)); ++x) {
      const i = (y * img.width + x) * 4;
      const pr = img.pixels[i] / 255, pg = img.pixels[i + 1] / 255, pb = img.pixels[i + 2] / 255;
      const lum = 0.2126 * pr + 0.7152 * pg + 0.0722 * pb;
      r += pr; g += pg; b += pb; l += lum; l2 += lum * lum; ++n;
    }
  if (!n) return { r: 0, g: 0, b: 0, lum: 0, sd: 0 };
  return { r: r / n, g: g / n, b: b / n, lum: l / n, sd: Math.sqrt(Math.max(0, l2 / n - (l / n) ** 2)) };
}
