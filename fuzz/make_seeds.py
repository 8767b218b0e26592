#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz corpus (fuzz/corpus/block0 and
fuzz/corpus/keys): hand-made block 0 contents, hostile ones among them, and
key sequences through the program's menus. Inputs the fuzzers find later
are added beside them."""
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
def entry(active,sh,sc0,sc1,t,eh,ec0,ec1,ss,ln):
    return struct.pack('<8BII',active,sh,sc0,sc1,t,eh,ec0,ec1,ss,ln)
def own(t,s,e):
    sh,ss=(1,63) if s==0 else (0,s*945)
    ln=(e-s+1)*945-(63 if s==0 else 0)
    if t==1 and ln>=16348: t=4
    return entry(0,sh,((s>>8)&3)<<6|1,s&0xFF,t,14,((e>>8)&3)<<6|63,e&0xFF,ss,ln&0xFFFFFFFF)
def block(entries,sig=True,code=b''):
    b=bytearray(512); b[:len(code)]=code
    for n,e in entries: b[446+16*n:462+16*n]=e
    if sig: b[510]=0x55;b[511]=0xAA
    return bytes(b)
K={'Enter':0,'Esc':2,'Up':4,'Down':5,'PgUp':7,'PgDn':8,'Home':9,'End':10,'Ins':11,'Del':13,'F1':14,'Bksp':15,'Left':16,'Right':17,'y':18,'Y':19,'n':20,'N':21,'P':22,'S':23,'0':24,'1':25,'2':26,'5':27,'9':28,'3':29,' ':30}
def keys(*seq):
    out=bytearray()
    for k in seq:
        if k in K: out.append(K[k])
        else:
            for ch in k: out += bytes([32, ord(ch)])  # raw character
    return bytes(out)
b0={}
b0['empty_unsigned']=bytes(512)
b0['signature_alone']=block([])
b0['own_table']=block([(0,own(1,0,9)),(1,own(0xFE,20,29)),(3,own(0x83,40,49))])
b0['every_type']=block([(0,own(5,0,3)),(1,own(6,4,7)),(2,own(0x0B,8,11)),(3,own(0xFF,12,15))])
b0['start_after_end']=block([(0,entry(0,0,1,50,6,14,63,10,50*945,945)),(1,entry(0,0,0,0,0xFE,0,0,0,40*945,100))])
b0['beyond_disk']=block([(0,entry(0,1,1,0,0xFE,14,63,0,63,0xFFFFFF00)),(1,entry(0,0,0xC1,0xFF,1,14,0xFF,0xFF,0xF0000000,0x0FFFFFFF))])
b0['cyl1023_far']=block([(0,entry(0x80,0,0xC1,0xFF,6,14,0xFF,0xFF,0x7FFFFFFF,0x7FFFFFFF)),(2,entry(0,0,0xC1,0xFF,4,14,0xFF,0xFF,0xFFFFFFF0,0x10))])
b0['all_overlapping']=block([(n,own(t,0,20)) for n,t in enumerate([1,4,6,0xFE])])
def field(text):
    return ['Del'] * 11 + [text, 'Enter']
def create(kind, start, end):
    return ['Ins'] + (['Enter'] if kind == 'dos' else ['S']) + field(start) + field(end) + ['Enter']
# with editing keys after the block: create each kind, format, delete
edits = keys(*(create('own', '30', '35') + create('dos', '0', '5') + ['Enter', 'y', 'Esc', 'Del', 'y', 'Down', 'Enter', 'y', 'Esc']))
os.makedirs(root+'/block0',exist_ok=True)
for n,d in b0.items(): open(f'{root}/block0/{n}','wb').write(d)
ks={}
ks['leave']=keys('Esc','Enter')
ks['help_everywhere']=keys('F1','Esc','Enter','F1','Esc','Enter','F1','Esc','Esc','Esc')
ks['open_second_disk']=keys('Enter','Down','Enter','Esc','Esc','Esc')
ks['create_dos']=keys(*(['Enter','Enter'] + create('dos','0','9') + ['Esc','Enter','Enter','y','Esc','Esc','Esc','Esc','y']))
ks['create_own']=keys(*(['Enter','Enter'] + create('own','11','19') + ['Esc','Enter','Enter','y','Esc','Esc','Esc']))
ks['delete_and_format']=keys('Enter','Down','Enter','Del','y','Enter','y','Esc','Down','Enter','n','Esc','Esc','Esc')
ks['second_adapter']=keys(*(['Down','Enter','Enter','Enter','y','Esc'] + create('own','15','29') + ['Esc','Esc','Esc','Esc','y']))
ks['refusals']=keys(*(['Enter','Down','Enter'] + create('dos','0','3') + ['Esc'] + create('own','5','45') + ['Esc','Esc','Ins','Esc','Esc','Esc']))
ks['exit_yes']=keys('Esc','Left','Enter','Esc','y')
os.makedirs(root+'/keys',exist_ok=True)
for n,d in ks.items(): open(f'{root}/keys/{n}','wb').write(d)
