#!/usr/bin/env python3
"""Compares `loopcraft-cli frames --composed` with the composited first frames image-rs ships
as reference PNGs, on the pixels the reference shows opaque. Skips when the samples are absent.

Usage: compare_composed_pngs.py LOOPCRAFT_CLI CORPUS_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib
def readpng(path):
    d=open(path,'rb').read(); assert d[:8]==b'\x89PNG\r\n\x1a\n'
    pos=8; idat=b''; w=h=0; ct=0; bd=8; plte=None; trns=None
    while pos<len(d):
        n=struct.unpack('>I',d[pos:pos+4])[0]; t=d[pos+4:pos+8]; c=d[pos+8:pos+8+n]; pos+=12+n
        if t==b'IHDR': w,h,bd,ct,_,_,il=struct.unpack('>IIBBBBB',c); assert il==0 and bd==8, (bd,il)
        elif t==b'IDAT': idat+=c
        elif t==b'PLTE': plte=c
        elif t==b'tRNS': trns=c
    raw=zlib.decompress(idat); bpp={2:3,6:4,0:1,4:2,3:1}[ct]; stride=w*bpp
    out=bytearray(); prev=bytearray(stride); i=0
    for y in range(h):
        f=raw[i]; line=bytearray(raw[i+1:i+1+stride]); i+=1+stride
        for x in range(stride):
            a=line[x-bpp] if x>=bpp else 0; b=prev[x]; cc=prev[x-bpp] if x>=bpp else 0
            if f==1: line[x]=(line[x]+a)&255
            elif f==2: line[x]=(line[x]+b)&255
            elif f==3: line[x]=(line[x]+(a+b)//2)&255
            elif f==4:
                p=a+b-cc; pa,pb,pc=abs(p-a),abs(p-b),abs(p-cc)
                pr=a if pa<=pb and pa<=pc else (b if pb<=pc else cc); line[x]=(line[x]+pr)&255
        out+=line; prev=line
    px=[]
    for k in range(w*h):
        if ct==6: px.append(tuple(out[4*k:4*k+4]))
        elif ct==2: px.append(tuple(out[3*k:3*k+3])+(255,))
        elif ct==0: px.append((out[k],)*3+(255,))
        elif ct==4: px.append((out[2*k],)*3+(out[2*k+1],))
        elif ct==3:
            idx=out[k]; px.append(tuple(plte[3*idx:3*idx+3])+((trns[idx] if trns and idx<len(trns) else 255),))
    return w,h,px


def main():
    cli, corpus = sys.argv[1], sys.argv[2]
    root = os.path.join(corpus, 'image-rs', 'tests')
    if not os.path.isdir(root):
        print('skipped: no image-rs samples at', root)
        return 0
    failures = 0
    compared = 0
    with tempfile.TemporaryDirectory() as scratch:
        for dirpath, _, files in os.walk(os.path.join(root, 'reference', 'gif')):
            for name in sorted(files):
                ref = os.path.join(dirpath, name)
                gif = ref.replace(os.sep + 'reference' + os.sep, os.sep + 'images' + os.sep)[:-4]
                out = os.path.join(scratch, name)
                run = subprocess.run([cli, 'frames', gif, out, '--composed'], capture_output=True, text=True)
                if run.returncode != 0:
                    print(name, 'failed:', run.stderr.strip())
                    failures += 1
                    continue
                w, h, px = readpng(ref)
                with open(os.path.join(out, '000.ppm'), 'rb') as f:
                    parts = f.read().split(b'\n', 3)
                ow, oh = map(int, parts[1].split())
                ours = parts[3]
                if (w, h) != (ow, oh):
                    print(name, 'size', (w, h), 'ours', (ow, oh))
                    failures += 1
                    continue
                opaque = [k for k in range(w * h) if px[k][3] == 255]
                diff = sum(1 for k in opaque if tuple(ours[3 * k:3 * k + 3]) != px[k][:3])
                print(name, '%dx%d' % (w, h), 'opaque pixels', len(opaque), 'differing', diff)
                failures += diff != 0
                compared += 1
    print('%d passed, %d failed' % (compared - failures if compared >= failures else 0, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
