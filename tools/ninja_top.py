#!/usr/bin/env python3
# The most expensive steps of a Ninja build, from its log:
#   tools/ninja_top.py build/.ninja_log [COUNT]
# Sums (end - start) per output; "test" are the test programs' units, "lib"
# the libraries' and tools', "link" every link and archive step.
import sys,collections
f=sys.argv[1]; n=int(sys.argv[2]) if len(sys.argv)>2 else 20
rows={}
for line in open(f):
    if line.startswith('#'): continue
    s,e,m,out,h=line.rstrip('\n').split('\t')
    rows[out]=(int(e)-int(s))/1000.0
tot=sum(rows.values())
cat=collections.Counter()
for o,t in rows.items():
    k='link' if not o.endswith('.o') else ('test' if '/tests/' in o or o.startswith('tests/') else ('autogen' if 'autogen' in o else 'lib'))
    cat[k]+=t
print(f"steps {len(rows)} total {tot:.0f} s");
for k,v in cat.most_common(): print(f"  {k}: {v:.0f} s")
for o,t in sorted(rows.items(),key=lambda x:-x[1])[:n]: print(f"{t:8.1f}  {o}")
