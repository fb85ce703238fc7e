#NAME "N"
#INCLUDE "a.dsl"
w {x}
v
	[m1]1. [b]x[/b] <<v>>
	[m2]a) [p]n[/p] ~
	@ sub
	y
	@
