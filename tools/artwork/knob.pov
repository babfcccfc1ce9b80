// One layer of a panel knob, seen straight on through an orthographic lens.
// One scene unit is one pixel of the final image; the knob axis points at the
// camera (-z), screen right is +x and screen up is +y.
// Declared on the command line:
//   Part   0 skirt, 1 cap
//   Style  0 round fluted knob with pointer fin, 1 bar ("chicken head") knob
//   ImgW ImgH         final image size in pixels
//   PivX PivY         pivot inside the image (pixels, y down)
//   SkirtR CapR       radii in pixels
//   TipX TipY         pointer tip relative to the pivot (pixels, y down)
//   Mask   1 renders against nothing, for the coverage (alpha) pass

#version 3.7;

global_settings
{
    assumed_gamma 1.0
    max_trace_level 8
}

#declare TipR = sqrt (TipX * TipX + TipY * TipY);
// Screen bearing of the tip, clockwise from up; geometry is modelled with the
// pointer along +y and turned onto that bearing.
#declare TipBearing = degrees (atan2 (TipX, -TipY));
#declare PointerTurn = <0, 0, -TipBearing>;

camera
{
    orthographic
    location <ImgW / 2 - PivX, PivY - ImgH / 2, -800>
    right <ImgW, 0, 0>
    up <0, ImgH, 0>
    direction <0, 0, 1>
}

#ifndef (Mask)
    #declare Mask = 0;
#end

// Studio surroundings seen in the glossy surfaces: dark room, a soft ring
// light around the lens and a large softbox up and to the left.
#if (Mask)
background { rgbt 1 }
#else
sky_sphere
{
    pigment
    {
        function { max (0, min (1, 0.9 * pow (max (0, 1 - abs (-z - 0.62) / 0.2), 1.5)
                                  + 1.4 * pow (max (0, (-x * 0.55 + y * 0.65 - z * 0.52) - 0.72) / 0.28, 1.2))) }
        color_map
        {
            [0.0 rgb 0.012]
            [0.3 rgb 0.25]
            [1.0 rgb 1.25]
        }
    }
}
#end

#if (Part = 0)
    light_source
    {
        <-700, 850, -1100>, rgb 1.05
        area_light <260, 0, 0>, <0, 260, 0>, 5, 5
        adaptive 0
        circular
        orient
    }
    light_source { <500, -300, -900>, rgb 0.18 shadowless }
#else
    // Nearly symmetric light, so the baked shading still reads when the cap turns.
    #declare RingN = 8;
    #declare I = 0;
    #while (I < RingN)
        light_source { <0, 700, -700>, rgb 0.14 rotate z * (360 * I / RingN + 22.5) shadowless }
        #declare I = I + 1;
    #end
    light_source { <0, 0, -1200>, rgb 0.42 shadowless }
    light_source { <-700, 850, -1100>, rgb 0.32 shadowless }
#end

#declare Phenolic = texture
{
    pigment { rgb <0.016, 0.015, 0.014> }
    finish
    {
        ambient 0 emission 0
        diffuse 0.55
        specular 0.55 roughness 0.004
        reflection { 0.035, 0.1 fresnel off }
    }
    normal { granite 0.04 scale 30 }
}

#declare SatinPhenolic = texture
{
    pigment { rgb <0.02, 0.019, 0.018> }
    finish
    {
        ambient 0 emission 0
        diffuse 0.6
        specular 0.3 roughness 0.02
        reflection { 0.02, 0.05 }
    }
    normal { granite 0.07 scale 14 }
}

// White fill in the engraved pointer line (x within half a line width of the
// pointer axis, on the tip side of the hub).
#declare LineHalf = 2.1;
#declare PointerPigment = pigment
{
    function { (abs (x) < LineHalf) * (y > CapR * 0.42) }
    color_map { [0 rgb <0.018, 0.017, 0.016>] [1 rgb <0.86, 0.84, 0.78>] }
}

#declare PointerTexture = texture
{
    pigment { PointerPigment }
    finish
    {
        ambient 0 emission 0
        diffuse 0.62
        specular 0.5 roughness 0.006
        reflection { 0.03, 0.08 }
    }
    normal { granite 0.03 scale 30 }
}

#declare SpunAluminium = texture
{
    pigment { rgb <0.78, 0.78, 0.77> }
    finish
    {
        ambient 0 emission 0
        diffuse 0.35
        brilliance 2
        specular 0.6 roughness 0.02
        metallic
        reflection { 0.35 metallic }
    }
    normal { onion 0.35 scale 0.9 rotate x * 90 }
}

#if (Style = 0)

    #if (Part = 0)
        // Fixed skirt: a low disc with a rounded, finely knurled rim.
        #declare RimR = 3.5;
        merge
        {
            cylinder { <0, 0, 0>, <0, 0, -6>, SkirtR }
            torus { SkirtR - RimR, RimR rotate x * 90 translate z * -6 }
            cylinder { <0, 0, -6>, <0, 0, -9.5>, SkirtR - RimR }
            cone { <0, 0, -9.4>, SkirtR - RimR, <0, 0, -13>, CapR + 1 }
            texture { Phenolic }
            texture
            {
                pigment { rgbt 1 }
                normal { radial 0.5 frequency 150 rotate x * 90 }
                finish { }
            }
        }
    #else
        #declare CapH = 36;
        #declare TopRound = 6.5;
        #declare FluteN = 28;
        #declare FluteR = CapR * 0.075;
        #declare InsertR = CapR * 0.56;
        #declare FinTop = 13.5;
        #declare FinRootHalf = 10;

        #declare Body = difference
        {
            merge
            {
                cylinder { <0, 0, -5>, <0, 0, -(CapH - TopRound)>, CapR }
                torus { CapR - TopRound, TopRound rotate x * 90 translate z * -(CapH - TopRound) }
                cylinder { <0, 0, -(CapH - TopRound)>, <0, 0, -CapH>, CapR - TopRound }
            }
            #declare I = 0;
            #while (I < FluteN)
                cylinder
                {
                    <0, CapR * 1.035, -4>, <0, CapR * 1.035, -(CapH - TopRound * 0.9)>, FluteR
                    rotate z * (360 * (I + 0.5) / FluteN)
                }
                #declare I = I + 1;
            #end
            // Shallow recess that holds the spun insert.
            cylinder { <0, 0, -CapH + 1.2>, <0, 0, -CapH - 1>, InsertR + 1.2 }
        }

        // Pointer fin: a low wedge at the foot of the cap, pointed at the tip.
        #declare FinTipHalf = 2.3;
        #declare SideN = vnormalize (<TipR - (CapR - 12), FinRootHalf - FinTipHalf, 0>);
        #declare Fin = intersection
        {
            plane { z, -5 }
            plane { -z, FinTop }
            plane { <SideN.x, SideN.y, 0>, vdot (SideN, <FinRootHalf, CapR - 12, 0>) }
            plane { <-SideN.x, SideN.y, 0>, vdot (SideN, <FinRootHalf, CapR - 12, 0>) }
            plane { -y, -(CapR - 14) }
            plane { y, TipR + 0.4 }
            // soft top edges
            plane { <0.72, 0, -0.7>, 0.72 * 3.5 + 0.7 * FinTop }
            plane { <-0.72, 0, -0.7>, 0.72 * 3.5 + 0.7 * FinTop }
        }

        union
        {
            merge
            {
                object { Body }
                object { Fin }
                texture { PointerTexture }
            }
            cylinder
            {
                <0, 0, -CapH + 1.3>, <0, 0, -CapH - 0.6>, InsertR
                texture { SpunAluminium }
            }
            rotate PointerTurn
        }
    #end

#else

    #if (Part = 0)
        #declare RimR = 3;
        merge
        {
            cylinder { <0, 0, 0>, <0, 0, -5>, SkirtR }
            torus { SkirtR - RimR, RimR rotate x * 90 translate z * -5 }
            cylinder { <0, 0, -5>, <0, 0, -8>, SkirtR - RimR }
            cone { <0, 0, -7.9>, SkirtR - RimR, <0, 0, -11>, CapR * 0.6 }
            texture { Phenolic }
            texture
            {
                pigment { rgbt 1 }
                normal { radial 0.45 frequency 120 rotate x * 90 }
                finish { }
            }
        }
    #else
        // Bar knob: a kite-shaped bar over a round hub, domed on top.
        #declare BarHalf = 19;
        #declare TailY = -TipR * 0.62;
        #declare TipHalf = 1.8;
        #declare TailHalf = 9;
        #declare SideT = vnormalize (<TipR, BarHalf - TipHalf, 0>);
        #declare SideB = vnormalize (<-TailY, BarHalf - TailHalf, 0>);
        #declare Bar = intersection
        {
            plane { z, -4 }
            plane { <SideT.x, SideT.y, 0>, SideT.x * BarHalf }
            plane { <-SideT.x, SideT.y, 0>, SideT.x * BarHalf }
            plane { <SideB.x, -SideB.y, 0>, SideB.x * BarHalf }
            plane { <-SideB.x, -SideB.y, 0>, SideB.x * BarHalf }
            plane { y, TipR + 0.4 }
            plane { -y, -TailY }
            sphere { 0, 1 scale <TipR * 1.18, TipR * 1.18, 30> }
        }
        #declare Hub = intersection
        {
            cylinder { <0, 0, -3>, <0, 0, -40>, CapR }
            sphere { 0, 1 scale <CapR * 2.6, CapR * 2.6, 31.5> }
        }
        merge
        {
            object { Bar }
            object { Hub }
            texture { PointerTexture }
            rotate PointerTurn
        }
    #end

#end
