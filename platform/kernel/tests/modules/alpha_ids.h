/* alpha_ids.h - resource ids of the test module plt_alpha. */
#ifndef PLT_ALPHA_IDS_H
#define PLT_ALPHA_IDS_H

#define IDS_HELLO 1
#define IDS_ONLY_ENGLISH 2
#define IDS_LONG (IDS_HELLO + 16)
#define IDS_EMPTY_SLOT 3
#define IDD_SMALL 100
#define IDC_NAME 1001
#define IDC_LABEL 1002
#define IDR_INLINE 200
#define IDR_FILE 201
#define IDR_GLYPHS 6
#define RT_GLYPHS 260
#define IDB_SMALL 300
#define IDI_SMALL 400

#endif
