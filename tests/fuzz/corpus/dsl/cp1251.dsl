#SOURCE_CODE_PAGE Cyrillic
Ê¿
	[trn]Ê[/trn]
